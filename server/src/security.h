#pragma once

#include <QByteArray>
#include <QString>

// Small wrappers over libsodium for passwords, tokens and codes.
namespace security {

// Initialises libsodium; false when it cannot be used.
bool initialise();

// Argon2id hash string of a password (interactive limits, or minimal ones when fast).
QByteArray hashPassword(const QString& password, bool fast);

// True when the password matches the stored Argon2id hash string.
bool verifyPassword(const QByteArray& storedHash, const QString& password);

// A fresh access token: 32 random bytes as lower-case hex.
QByteArray newToken();

// SHA-256 of a token, as stored in the database (raw 32 bytes).
QByteArray tokenDigest(const QByteArray& token);

// A random text of the given length over [a-z0-9] (invitation codes).
QString randomCode(int length);

// A random URL-safe identifier (Engine.IO and Socket.IO session ids).
QByteArray randomSessionId();

} // namespace security
