/*
 * Reads typed members from parsed JSON, giving an empty result when a member is absent or has
 * another type, and recovers the order of an object's keys from the raw text. The second part
 * exists because QJsonObject does not keep the order in which keys were written. There, a small
 * scanner moves one shared byte cursor forward: walkObject() steps through members, and its
 * callback must leave the cursor just past each value. Any step that returns false ends the whole
 * scan, and its keys are discarded.
 */
#include "json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace velmora::json {

std::optional<JsonId> JsonId::from(const QJsonValue& value)
{
    // An id is a string or a finite number; null, booleans, arrays, objects and an absent member
    // give nothing.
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
    // Whole numbers below 2^53 in size print as plain integers, so 42.0 becomes "42" and not an
    // exponent form. Everything else falls through to 17 significant digits, enough to tell any
    // two doubles apart: 0.1 becomes "0.10000000000000001".
    if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
}

size_t qHash(const JsonId& id, size_t seed)
{
    // The prefix keeps the two kinds apart: the text "7" hashes as "s:7" and the number 7 as
    // "n:7", although toText() gives "7" for both.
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
    // Refuses fractions such as 2.5 and sizes above 2^53, where a double can no longer hold every
    // integer. The bound also keeps the cast to qint64 within range.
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
    // Entries that are not finite numbers are dropped one by one: {"a":1,"b":"x"} yields only a. A
    // missing or non-object member yields an empty table.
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

namespace {

void skipSpace(const QByteArray& text, qsizetype& at)
{
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
        ++at;
    }
}

// The string starting at `at` (on its opening quote), quotes included; `at`
// ends past it.
std::optional<QByteArray> takeString(const QByteArray& text, qsizetype& at)
{
    if (at >= text.size() || text[at] != '"') {
        return std::nullopt;
    }
    const qsizetype start = at++;
    while (at < text.size()) {
        if (text[at] == '\\') {
            // Skips the backslash and the byte after it, so an escaped quote does not end the
            // string. A backslash as the last byte leaves `at` one past the end, which is why
            // bounds tests here compare with < or >= and not equality.
            at += 2;
        } else if (text[at++] == '"') {
            return text.mid(start, at - start);
        }
    }
    return std::nullopt;
}

// Moves `at` past the value that starts there.
bool skipValue(const QByteArray& text, qsizetype& at)
{
    skipSpace(text, at);
    if (at >= text.size()) {
        return false;
    }
    if (text[at] == '"') {
        return takeString(text, at).has_value();
    }
    if (text[at] == '{' || text[at] == '[') {
        // One counter serves braces and brackets alike, and a loop replaces recursion, so deep
        // nesting uses no extra stack. Strings are jumped whole: in {"a":"}"} the quoted brace is
        // not counted and depth reaches 0 only at the last byte.
        int depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                if (!takeString(text, at)) {
                    return false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                ++at;
                return true;
            }
            ++at;
        }
        return false;
    }
    // A bare value runs to the next delimiter and its spelling is not checked. An empty run, as in
    // {"a":,}, is refused.
    const qsizetype start = at;
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ' &&
           text[at] != '\n' && text[at] != '\r' && text[at] != '\t') {
        ++at;
    }
    return at > start;
}

// Walks the object starting at `at`: `visit(key, at)` is called with `at` on
// each value and must move it past the value.
template <typename Visit> bool walkObject(const QByteArray& text, qsizetype& at, Visit visit)
{
    skipSpace(text, at);
    if (at >= text.size() || text[at] != '{') {
        return false;
    }
    ++at;
    skipSpace(text, at);
    // The empty object needs its own exit because the loop below demands a key first. For the same
    // reason a trailing comma, as in {"a":1,}, fails.
    if (at < text.size() && text[at] == '}') {
        ++at;
        return true;
    }
    while (true) {
        skipSpace(text, at);
        const std::optional<QByteArray> raw = takeString(text, at);
        if (!raw) {
            return false;
        }
        skipSpace(text, at);
        if (at >= text.size() || text[at] != ':') {
            return false;
        }
        ++at;
        skipSpace(text, at);
        // The key with its escapes resolved, as the parsed object has it.
        const QString key = QJsonDocument::fromJson("[" + *raw + "]").array().at(0).toString();
        if (!visit(key, at)) {
            return false;
        }
        skipSpace(text, at);
        if (at < text.size() && text[at] == ',') {
            ++at;
        } else if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        } else {
            return false;
        }
    }
}

} // namespace

QStringList memberKeysInOrder(const QByteArray& text, QStringView member)
{
    return memberKeysInOrder(text, QList<QStringView>{member});
}

namespace {

// The keys of the object reached from the object at `at` through `path`,
// added to `keys`; `found` says whether it was reached.
bool collectKeys(const QByteArray& text, qsizetype& at, QList<QStringView> path, QStringList& keys,
                 bool& found)
{
    // `path` must not be empty: memberKeysInOrder() returns early for an empty one, and the
    // recursion below happens only while names remain. It is taken by value, so each level drops
    // its own first name without touching the caller's list.
    const QStringView member = path.takeFirst();
    return walkObject(text, at, [&](const QString& key, qsizetype& value) {
        // A member with the right name but a non-object value is skipped without setting `found`,
        // so a later object of that name can still match. Once found, the remaining members are
        // still walked, which checks the rest of the enclosing object.
        if (found || key != member || value >= text.size() || text[value] != '{') {
            return skipValue(text, value);
        }
        if (!path.isEmpty()) {
            // A member of the same name further on would be a second copy:
            // only this first one is searched.
            bool inner = false;
            // `value` is the enclosing walk's own cursor, so a successful nested walk leaves it
            // past the nested object, as walkObject() requires.
            const bool ok = collectKeys(text, value, path, keys, inner);
            found = true;
            return ok;
        }
        found = true;
        return walkObject(text, value, [&](const QString& innerKey, qsizetype& innerValue) {
            // A repeated key keeps its first position: {"b":1,"a":2,"b":3} gives b, a.
            if (!keys.contains(innerKey)) {
                keys.append(innerKey);
            }
            return skipValue(text, innerValue);
        });
    });
}

} // namespace

QStringList memberKeysInOrder(const QByteArray& text, const QList<QStringView>& path)
{
    if (path.isEmpty()) {
        return {};
    }
    QStringList keys;
    bool found = false;
    qsizetype at = 0;
    const bool wellFormed = collectKeys(text, at, path, keys, found);
    // All or nothing: for member perTick, {"perTick":{"b":1,"a":2}} gives b, a, but without the
    // final brace the collected keys are dropped and the list is empty. A path that is never
    // reached also gives an empty list. Text after the outer object's closing brace is not looked
    // at.
    return wellFormed ? keys : QStringList();
}

} // namespace velmora::json
