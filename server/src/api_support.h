#pragma once

#include "http_message.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// A refusal: the request answers this status and {"error": message}, and changes nothing.
struct ApiError
{
    int status;      // HTTP status
    QString message; // English error text
};

// The signed-in player behind a request.
struct Caller
{
    qint64 userId = 0;               // users.id
    QString username;                // their user name
    std::optional<qint64> companyId; // their company, if they belong to one
    QString role;                    // owner or member, when in a company
};

// One request on its way through a handler.
struct Call
{
    const HttpRequest& request; // the raw request
    QStringList params;         // decoded path parameters, in pattern order
    Caller caller;              // set on authenticated routes

    // The body parsed as a JSON object; throws 400 "Invalid request" otherwise.
    QJsonObject body() const;
    // The caller's company; throws 404 "Company not found" when there is none.
    qint64 company() const;
};

// Field readers that throw the right refusal for a missing or mistyped field.
namespace field {

// A text field; missing or not a text: 400 "Invalid request".
QString text(const QJsonObject& object, const char* key);
// A finite number field; missing or not a number: 400 "Invalid request".
double number(const QJsonObject& object, const char* key);
// A whole number in [low, high]; missing or mistyped: 400 "Invalid request", out of range: 400 rangeError.
qint64 integer(const QJsonObject& object, const char* key, qint64 low, qint64 high,
               const QString& rangeError);
// A boolean; absent gives the fallback, anything else but a boolean: 400 "Invalid request".
bool boolean(const QJsonObject& object, const char* key, bool fallback);
// An id sent back by the client: a whole positive number or a text of digits; else 400 "Invalid request".
qint64 id(const QJsonObject& object, const char* key);

} // namespace field

// A path id: decimal digits only, else 404 notFound (so nothing leaks about the id's shape).
qint64 pathId(const QString& text, const QString& notFound);

// Shorthand for the common refusals.
[[noreturn]] void refuse(int status, const QString& message);
