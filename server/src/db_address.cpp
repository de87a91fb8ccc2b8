/*
 * Converts between the text that names a store and its separate parts. Text without a PostgreSQL
 * prefix is kept whole as a path, while a URL is split, overridden by its query parameters and
 * then checked, so callers get either a complete address or a reason. Writing goes the other way
 * and puts into the query what a URL without a host name cannot carry, in a form that parsing
 * reads back. The log form is that same output made from a copy with its password masked.
 */
#include "db_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// libpq reads its connection string as key=value words: a value with a space, quote or
// backslash could smuggle in further keys, so such values are refused rather than escaped.
bool plainValue(const QString& value)
{
    // The semicolon is refused because Database::connect joins driver options with it: an sslmode
    // of "require;connect_timeout=0" would otherwise add an option of its own.
    static const QRegularExpression bad(QStringLiteral("[\\s'\"\\\\;]"));
    return !value.contains(bad);
}

} // namespace

// The reason is written only on failure and must then point to a string. The prefix test is
// case-sensitive, and a path is returned without any check.
std::optional<DbAddress> DbAddress::parse(const QString& text, QString* reason)
{
    DbAddress address;
    if (!text.startsWith(QLatin1String("postgresql:")) && !text.startsWith(QLatin1String("postgres:"))) {
        address.path = text;
        return address;
    }
    address.postgres = true;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres"))) {
        *reason = QStringLiteral("the PostgreSQL address is not a valid postgresql:// URL");
        return std::nullopt;
    }
    address.host = url.host(QUrl::FullyDecoded);
    // -1 stands for "no port given", which keeps it apart from an explicit 0, refused further
    // down.
    address.port = url.port(-1);
    address.user = url.userName(QUrl::FullyDecoded);
    address.password = url.password(QUrl::FullyDecoded);
    address.database = url.path(QUrl::FullyDecoded);
    if (address.database.startsWith(QLatin1Char('/'))) {
        address.database.remove(0, 1);
    }
    const QUrlQuery query(url);
    // Query items are applied after the URL's own parts, so they win over them, and the last of
    // several equal keys counts.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            address.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            address.port = value.toInt(&ok);
            if (!ok) {
                // Zero makes the range check below refuse an unreadable port such as "abc".
                address.port = 0;
            }
        } else if (key == QLatin1String("sslmode")) {
            address.sslMode = value;
        } else if (key == QLatin1String("user")) {
            address.user = value;
        } else if (key == QLatin1String("password")) {
            address.password = value;
        } else {
            *reason = QStringLiteral("the PostgreSQL address has an unsupported parameter: %1").arg(key);
            return std::nullopt;
        }
    }
    // Only one leading slash was removed, so "/a/b" arrives here as "a/b" and is refused.
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/'))) {
        *reason = QStringLiteral("the PostgreSQL address names no database (postgresql://USER@HOST/NAME)");
        return std::nullopt;
    }
    if (address.port == 0 || address.port > 65535) {
        *reason = QStringLiteral("the PostgreSQL address has an invalid port");
        return std::nullopt;
    }
    if (!plainValue(address.host) || !plainValue(address.user) || !plainValue(address.database) ||
        !plainValue(address.sslMode)) {
        *reason = QStringLiteral("the PostgreSQL address holds spaces, quotes or backslashes");
        return std::nullopt;
    }
    return address;
}

QString DbAddress::redacted() const
{
    if (!postgres) {
        return path;
    }
    DbAddress copy = *this;
    // An empty password stays empty, so the log form does not suggest that one was set.
    if (!copy.password.isEmpty()) {
        copy.password = QStringLiteral("***");
    }
    // The mask is shown as typed rather than percent-encoded.
    return copy.toString().replace(QStringLiteral("%2A%2A%2A"), QStringLiteral("***"));
}

QString DbAddress::toString() const
{
    if (!postgres) {
        return path;
    }
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    // Without a host name a URL has no place for user and password: they go in the query.
    const bool socketFolder = host.isEmpty() || host.startsWith(QLatin1Char('/'));
    QUrlQuery query;
    // A socket folder as host contains slashes, which the authority part of a URL cannot hold.
    if (socketFolder) {
        if (!host.isEmpty()) {
            query.addQueryItem(QStringLiteral("host"), host);
        }
        if (!user.isEmpty()) {
            query.addQueryItem(QStringLiteral("user"), user);
        }
        if (!password.isEmpty()) {
            // QUrlQuery takes values as already percent-encoded: a raw "a%41" would be read back
            // as "aA", whereas "a%2541" comes back as typed.
            query.addQueryItem(QStringLiteral("password"),
                               QString::fromLatin1(QUrl::toPercentEncoding(password)));
        }
    } else {
        url.setHost(host);
        if (!user.isEmpty()) {
            url.setUserName(user);
        }
        if (!password.isEmpty()) {
            url.setPassword(password);
        }
    }
    if (port > 0) {
        url.setPort(port);
    }
    url.setPath(QLatin1Char('/') + database);
    if (!sslMode.isEmpty()) {
        query.addQueryItem(QStringLiteral("sslmode"), sslMode);
    }
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    QString out = url.toString(QUrl::FullyEncoded);
    // QUrl drops the empty authority of postgresql:///name; libpq and people expect it.
    if (url.host().isEmpty() && out.startsWith(QLatin1String("postgresql:/")) &&
        !out.startsWith(QLatin1String("postgresql://"))) {
        out.insert(QStringLiteral("postgresql:").size(), QStringLiteral("//"));
    }
    return out;
}
