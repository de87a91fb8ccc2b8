/*
 * Hashes and checks passwords, makes random tokens, codes and ids, and digests tokens, all through
 * libsodium. A successful initialise() has to come first, because the library must be set up
 * before its other functions are used.
 */
#include "security.h"

#include <sodium.h>

namespace security {

bool initialise()
{
    // sodium_init() returns 1 when the library is already set up, so a repeated call still counts
    // as success.
    return sodium_init() >= 0;
}

QByteArray hashPassword(const QString& password, bool fast)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), ops, mem) !=
        0) {
        // Hashing fails when its working memory cannot be had; verifyPassword() refuses the empty
        // result.
        return {};
    }
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& storedHash, const QString& password)
{
    if (storedHash.isEmpty()) {
        return false;
    }
    const QByteArray utf8 = password.toUtf8();
    const QByteArray stored = storedHash + '\0';
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

QByteArray newToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

QByteArray tokenDigest(const QByteArray& token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.constData()),
                       static_cast<unsigned long long>(token.size()));
    // The length is passed because a digest may contain zero bytes.
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest);
}

QString randomCode(int length)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString code;
    code.reserve(length);
    for (int i = 0; i < length; ++i) {
        // randombytes_uniform() has no modulo bias, and 36 leaves out the literal's closing NUL.
        code.append(QLatin1Char(kAlphabet[randombytes_uniform(36)]));
    }
    return code;
}

QByteArray randomSessionId()
{
    // 15 bytes are 120 bits, which fill exactly 20 Base64 characters.
    unsigned char bytes[15];
    randombytes_buf(bytes, sizeof bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace security
