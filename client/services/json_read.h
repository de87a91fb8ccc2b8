#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// Small typed readers for JSON that comes from a server. Everything a server sends is
// outside input: a field that is missing or of the wrong type reads as absent, never as a
// default that could be mistaken for real data, and nothing here throws or logs.
namespace velmora::json {

// An identifier as the server sent it: a number or a text. It keeps its JSON type, so it
// goes back to the server exactly as received, and two ids are equal only when both the
// type and the value match (7 and "7" are different ids).
class JsonId
{
public:
    JsonId() = default;

    // Reads an id from a JSON value; anything but a finite number or a text is no id.
    static std::optional<JsonId> from(const QJsonValue& value);

    // An id given as text (for example typed by a caller).
    static JsonId fromText(const QString& text);

    // An id given as a number.
    static JsonId fromNumber(double number);

    bool isNumber() const { return m_value.isDouble(); }
    bool isText() const { return m_value.isString(); }

    // The JSON value to send back.
    QJsonValue toJson() const { return m_value; }

    // The id as it appears in a URL path or a log line: integers without a decimal part.
    QString toText() const;

    friend bool operator==(const JsonId& a, const JsonId& b) { return a.m_value == b.m_value; }

private:
    explicit JsonId(QJsonValue value) : m_value(std::move(value)) {}

    QJsonValue m_value;
};

// Hash of an id so it can key a table.
size_t qHash(const JsonId& id, size_t seed = 0);

// Parses one JSON value of any kind (Qt's document only takes containers); empty or
// malformed text gives nothing.
std::optional<QJsonValue> parseValue(const QByteArray& text);

// Field readers: absent when the key is missing or holds another type.
std::optional<QString> readString(const QJsonObject& object, QStringView key);
std::optional<double> readNumber(const QJsonObject& object, QStringView key);
std::optional<qint64> readInteger(const QJsonObject& object, QStringView key);
std::optional<bool> readBool(const QJsonObject& object, QStringView key);
std::optional<QJsonObject> readObject(const QJsonObject& object, QStringView key);
std::optional<QJsonArray> readArray(const QJsonObject& object, QStringView key);
std::optional<JsonId> readId(const QJsonObject& object, QStringView key);

// Reads an object of numbers (resource type → number); non-numeric entries are skipped.
QHash<QString, double> readNumberTable(const QJsonObject& object, QStringView key);

// The keys of the object held by `member` of the top-level object in `text`,
// in the order the text writes them (a parsed QJsonObject sorts them); a key
// written twice counts at its first place. Empty when the text is malformed
// or `member` holds no object.
QStringList memberKeysInOrder(const QByteArray& text, QStringView member);

// The same for an object further down: `path` names the members from the
// top-level object to it ({"market", "basePrices"}).
QStringList memberKeysInOrder(const QByteArray& text, const QList<QStringView>& path);

// Reads an array of objects with `readEntry`; entries that are not objects are skipped.
template <typename T, typename Reader> QList<T> readObjectList(const QJsonArray& array, Reader readEntry)
{
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue& entry : array) {
        if (entry.isObject()) {
            list.append(readEntry(entry.toObject()));
        }
    }
    return list;
}

} // namespace velmora::json
