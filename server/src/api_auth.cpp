#include "api.h"
#include "database.h"
#include "security.h"

#include <QRegularExpression>

namespace {

constexpr qint64 kTokenLifetime = 30LL * 24 * 3600; // seconds
constexpr int kMaxFailedLogins = 10;                // per address and window
constexpr qint64 kLoginWindow = 60;                 // seconds
constexpr qsizetype kMaxPasswordLength = 1024;      // longer inputs are refused, not hashed

bool validUsername(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{3,24}$"));
    return pattern.match(name).hasMatch();
}

bool validEmail(const QString& email)
{
    if (email.size() > 254 || email.count(QLatin1Char('@')) != 1) {
        return false;
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at == 0 || at == email.size() - 1) {
        return false;
    }
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace

QJsonObject Api::issueToken(qint64 userId, const QString& username, const QString& email)
{
    const QByteArray token = security::newToken();
    m_db.exec(QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND expires_at <= ?"), {userId, now()});
    m_db.exec(QStringLiteral("INSERT INTO tokens (digest, user_id, expires_at) VALUES (?, ?, ?)"),
              {security::tokenDigest(token), userId, now() + kTokenLifetime});
    return QJsonObject{
        {QStringLiteral("accessToken"), QString::fromLatin1(token)},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId},
                                             {QStringLiteral("username"), username},
                                             {QStringLiteral("email"), email}}},
    };
}

HttpResponse Api::registerUser(Call& call)
{
    const QJsonObject body = call.body();
    const QString username = field::text(body, "username");
    const QString email = field::text(body, "email").trimmed();
    const QString password = field::text(body, "password");
    if (!validUsername(username)) {
        refuse(400, QStringLiteral("Invalid username"));
    }
    if (!validEmail(email)) {
        refuse(400, QStringLiteral("Invalid email"));
    }
    if (password.size() < 8 || password.size() > kMaxPasswordLength) {
        refuse(400, QStringLiteral("Invalid password"));
    }
    if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE lower(email) = lower(?)"), {email}).isValid()) {
        refuse(409, QStringLiteral("Email already exists"));
    }
    // An administrator's name is taken even before its account exists: only the operator creates it.
    if (isAdminName(username) ||
        m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE lower(username) = lower(?)"), {username})
            .isValid()) {
        refuse(409, QStringLiteral("Username already exists"));
    }
    const QByteArray hash = security::hashPassword(password, m_settings.fastPasswordHashing);
    if (hash.isEmpty()) {
        refuse(500, QStringLiteral("Internal error"));
    }
    Transaction tx(m_db);
    const qint64 userId =
        m_db.insert(QStringLiteral("INSERT INTO users (username, email, password_hash, created_at) "
                                   "VALUES (?, ?, ?, ?)"),
                    {username, email, QString::fromLatin1(hash), now()});
    const QJsonObject answer = issueToken(userId, username, email);
    logAction(userId, QStringLiteral("register"), {});
    tx.commit();
    return HttpResponse::json(201, answer);
}

bool Api::createAccount(const QString& username, const QString& email, const QString& password, bool* created,
                        QString* message)
{
    *created = false;
    if (!validUsername(username)) {
        *message = QStringLiteral("invalid user name for --create-account");
        return false;
    }
    if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE lower(username) = lower(?)"), {username})
            .isValid()) {
        return true;
    }
    if (!validEmail(email.trimmed())) {
        *message = QStringLiteral("invalid e-mail for --create-account");
        return false;
    }
    if (password.size() < 8 || password.size() > kMaxPasswordLength) {
        *message = QStringLiteral("the password for --create-account (standard input) needs 8 to 1024 "
                                  "characters");
        return false;
    }
    if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE lower(email) = lower(?)"), {email.trimmed()})
            .isValid()) {
        *message = QStringLiteral("the e-mail for --create-account belongs to another account");
        return false;
    }
    const QByteArray hash = security::hashPassword(password, m_settings.fastPasswordHashing);
    if (hash.isEmpty()) {
        *message = QStringLiteral("the password cannot be hashed");
        return false;
    }
    Transaction tx(m_db);
    const qint64 userId =
        m_db.insert(QStringLiteral("INSERT INTO users (username, email, password_hash, created_at) "
                                   "VALUES (?, ?, ?, ?)"),
                    {username, email.trimmed(), QString::fromLatin1(hash), now()});
    logAction(userId, QStringLiteral("register"), {});
    tx.commit();
    *created = true;
    return true;
}

bool Api::loginBlocked(const QHostAddress& peer)
{
    // Counted in the store so that every instance sharing it sees the same attempts.
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE address = ? AND at > ?"),
                       {peer.toString(), now() - kLoginWindow})
               .toLongLong() >= kMaxFailedLogins;
}

void Api::recordLoginFailure(const QHostAddress& peer)
{
    Transaction tx(m_db);
    // Old attempts count for nothing; dropping them keeps the table small.
    m_db.exec(QStringLiteral("DELETE FROM login_failures WHERE at <= ?"), {now() - kLoginWindow});
    m_db.exec(QStringLiteral("INSERT INTO login_failures (address, at) VALUES (?, ?)"),
              {peer.toString(), now()});
    tx.commit();
}

HttpResponse Api::login(Call& call)
{
    const QHostAddress& peer = call.request.peer;
    if (loginBlocked(peer)) {
        refuse(429, QStringLiteral("Too many attempts"));
    }
    const QJsonObject body = call.body();
    const QString email = field::text(body, "email").trimmed();
    const QString password = field::text(body, "password");
    const auto row = m_db.row(
        QStringLiteral("SELECT id, username, email, password_hash FROM users WHERE lower(email) = lower(?)"),
        {email});
    bool ok = false;
    if (row && password.size() <= kMaxPasswordLength) {
        ok = security::verifyPassword(row->at(3).toString().toLatin1(), password);
    } else {
        // Spend the same effort for an unknown address so timing does not tell which accounts exist.
        static QByteArray dummy;
        if (dummy.isEmpty()) {
            dummy = security::hashPassword(QStringLiteral("not-a-password"), m_settings.fastPasswordHashing);
        }
        security::verifyPassword(dummy, password.left(kMaxPasswordLength));
    }
    if (!ok) {
        recordLoginFailure(peer);
        refuse(401, QStringLiteral("Invalid credentials"));
    }
    Transaction tx(m_db);
    const qint64 userId = row->at(0).toLongLong();
    const QJsonObject answer = issueToken(userId, row->at(1).toString(), row->at(2).toString());
    logAction(userId, QStringLiteral("login"), {});
    tx.commit();
    return HttpResponse::json(200, answer);
}
