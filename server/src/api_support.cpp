/*
 * Holds the shared tools for reading requests and answering them. Handlers take ids from the path
 * with pathId, the JSON object with Call::body and single values with the field readers. Whatever
 * does not fit goes to refuse(), which throws an ApiError, so a handler only ever continues with
 * values that passed.
 */
#include "api_support.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

// The keys come out sorted, as QJsonObject keeps them; an answer that needs another order has to
// build its body itself.
HttpResponse HttpResponse::json(int status, const QJsonObject& object)
{
    return HttpResponse{status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

HttpResponse HttpResponse::error(int status, const QString& text)
{
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

void refuse(int status, const QString& message)
{
    throw ApiError{status, message};
}

namespace {

const QString kInvalidRequest = QStringLiteral("Invalid request");

} // namespace

// Parses anew on each call, so handlers call it once and keep the object. Valid JSON that is not
// an object, such as a bare array, is refused like broken text.
QJsonObject Call::body() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        refuse(400, kInvalidRequest);
    }
    return doc.object();
}

qint64 Call::company() const
{
    if (!caller.companyId) {
        refuse(404, QStringLiteral("Company not found"));
    }
    return *caller.companyId;
}

namespace field {

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        refuse(400, kInvalidRequest);
    }
    return value.toString();
}

double number(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        refuse(400, kInvalidRequest);
    }
    return value.toDouble();
}

// Builds on number(), so a wrong type is refused there with the general text, while a fraction or
// a value out of range gets the caller's rangeError. Both bounds are included.
qint64 integer(const QJsonObject& object, const char* key, qint64 low, qint64 high, const QString& rangeError)
{
    const double value = number(object, key);
    if (value != std::floor(value)) {
        refuse(400, rangeError);
    }
    if (value < static_cast<double>(low) || value > static_cast<double>(high)) {
        refuse(400, rangeError);
    }
    return static_cast<qint64>(value);
}

bool boolean(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return fallback;
    }
    if (!value.isBool()) {
        refuse(400, kInvalidRequest);
    }
    return value.toBool();
}

qint64 id(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // This is 2^53 - 1, the largest whole number up to which a double holds every integer exactly.
    // Beyond it, two different ids could arrive as the same value.
    constexpr double kMaxId = 9007199254740991.0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && d >= 1 && d <= kMaxId) {
            return static_cast<qint64>(d);
        }
    } else if (value.isString()) {
        const QString s = value.toString();
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        // Comparing with the number printed back accepts only the plain spelling: "42" passes,
        // while "042", "+42" and " 42" do not.
        if (ok && n >= 1 && s.size() <= 16 && s == QString::number(n)) {
            return n;
        }
    }
    // Both branches fall through to here when their tests fail. No return follows because refuse()
    // is declared [[noreturn]].
    refuse(400, kInvalidRequest);
}

} // namespace field

qint64 pathId(const QString& text, const QString& notFound)
{
    // Sixteen digits are at most 9999999999999999, which fits a qint64, so the conversion at the
    // end cannot overflow. Leading zeros are accepted: 007 gives 7.
    if (text.isEmpty() || text.size() > 16) {
        refuse(404, notFound);
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            refuse(404, notFound);
        }
    }
    return text.toLongLong();
}
