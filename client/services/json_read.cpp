#include "json_read.h"

#include <QJsonDocument>
#include <cmath>

namespace velmora::json {

std::optional<JsonId> JsonId::from(const QJsonValue& value)
{
    if (value.isString() || (value.isDouble() && std::isfinite(value.toDouble()))) {
        return JsonId(value);
    }
    return std::nullopt;
}

JsonId JsonId::fromText(const QString& text)
{
    return JsonId(QJsonValue(text));
}

JsonId JsonId::fromNumber(double number)
{
    return JsonId(QJsonValue(number));
}

QString JsonId::toText() const
{
    if (m_value.isString()) {
        return m_value.toString();
    }
    const double number = m_value.toDouble();
    if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
}

size_t qHash(const JsonId& id, size_t seed)
{
    return ::qHash(id.isText() ? QStringLiteral("s:") + id.toText() : QStringLiteral("n:") + id.toText(),
                   seed);
}

std::optional<QJsonValue> parseValue(const QByteArray& text)
{
    // Wrap in brackets so scalars parse too; exactly one element must come out, which
    // also refuses an empty body and "1,2".
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

std::optional<QString> readString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> readNumber(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> readInteger(const QJsonObject& object, QStringView key)
{
    const std::optional<double> number = readNumber(object, key);
    if (!number || std::trunc(*number) != *number || std::abs(*number) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(*number);
}

std::optional<bool> readBool(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QJsonObject> readObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

std::optional<QJsonArray> readArray(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        return std::nullopt;
    }
    return value.toArray();
}

std::optional<JsonId> readId(const QJsonObject& object, QStringView key)
{
    return JsonId::from(object.value(key));
}

QHash<QString, double> readNumberTable(const QJsonObject& object, QStringView key)
{
    QHash<QString, double> table;
    const std::optional<QJsonObject> inner = readObject(object, key);
    if (!inner) {
        return table;
    }
    for (auto it = inner->begin(); it != inner->end(); ++it) {
        if (it->isDouble() && std::isfinite(it->toDouble())) {
            table.insert(it.key(), it->toDouble());
        }
    }
    return table;
}

} // namespace velmora::json
