/*
 * Turns Engine.IO and Socket.IO frames into structs and back, working on text alone and keeping no
 * state between calls. A received frame goes through decodeEio, which splits off the type digit;
 * the rest of an open frame then goes to decodeOpen, and the rest of a message frame to decodeSio.
 * Each decoder returns either the value or a DecodeError. The encoders check nothing: the payload
 * rules sit in checkPayload, which only decodeSio calls.
 */
#include "codec.h"

#include <QJsonDocument>
#include <array>

namespace velmora::sio {
namespace {

// Ack ids beyond this many digits cannot be held exactly by a JavaScript peer either.
constexpr int maxAckIdDigits = 15;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString compactJson(const QJsonValue& value)
{
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    // Scalars: QJsonDocument only holds containers, so write a one-element array and
    // strip the brackets.
    const QString wrapped =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // For the number 5 the wrapped text is "[5]", three characters long, so mid(1, 1) leaves "5".
    return wrapped.mid(1, wrapped.size() - 2);
}

// Parses one JSON value (containers only: every payload we accept is one).
std::optional<QJsonValue> parseContainer(QStringView text)
{
    QJsonParseError error{};
    // fromJson also reports an error for text left over after the value, so nothing but whitespace
    // may follow a payload.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    if (doc.isObject()) {
        return QJsonValue(doc.object());
    }
    if (doc.isArray()) {
        return QJsonValue(doc.array());
    }
    return std::nullopt;
}

std::optional<QString> checkPayload(SioType type, const QJsonValue& data)
{
    // Undefined stands for a packet without JSON. CONNECT may omit its payload and DISCONNECT
    // must; for the other types the isArray and isObject tests refuse undefined as well.
    const bool absent = data.isUndefined();
    switch (type) {
    case SioType::Connect:
        if (!absent && !data.isObject()) {
            return QStringLiteral("CONNECT payload must be an object");
        }
        break;
    case SioType::Disconnect:
        if (!absent) {
            return QStringLiteral("DISCONNECT carries no payload");
        }
        break;
    case SioType::Event:
    case SioType::BinaryEvent: {
        // The first element is the event name, so an empty array must be refused before first() is
        // called.
        if (!data.isArray() || data.toArray().isEmpty()) {
            return QStringLiteral("EVENT payload must be a non-empty array");
        }
        const QJsonValue name = data.toArray().first();
        if (!name.isString()) {
            return QStringLiteral("EVENT name must be a string");
        }
        if (isReservedEventName(name.toString())) {
            return QStringLiteral("reserved event name");
        }
        break;
    }
    case SioType::Ack:
    case SioType::BinaryAck:
        if (!data.isArray()) {
            return QStringLiteral("ACK payload must be an array");
        }
        break;
    case SioType::ConnectError:
        if (!data.isObject()) {
            return QStringLiteral("CONNECT_ERROR payload must be an object");
        }
        break;
    }
    return std::nullopt;
}

} // namespace

bool isReservedEventName(QStringView name)
{
    // The match is exact and case-sensitive, so "Connect" passes. The views point at string
    // literals, which live as long as the program.
    static const std::array<QStringView, 6> reserved = {
        u"connect", u"connect_error", u"disconnect", u"disconnecting", u"newListener", u"removeListener"};
    for (QStringView r : reserved) {
        if (name == r) {
            return true;
        }
    }
    return false;
}

QString encodeEio(const EioPacket& packet)
{
    return QString::number(static_cast<int>(packet.type)) + packet.data;
}

std::variant<EioPacket, DecodeError> decodeEio(QStringView frame)
{
    if (frame.isEmpty()) {
        return DecodeError{QStringLiteral("empty frame")};
    }
    const QChar first = frame.front();
    if (first < u'0' || first > u'6') {
        return DecodeError{QStringLiteral("unknown Engine.IO packet type")};
    }
    // For `42["hi"]` this yields type Message and data `2["hi"]`. The range check above keeps the
    // cast within the values of EioType.
    return EioPacket{static_cast<EioType>(first.unicode() - u'0'), frame.mid(1).toString()};
}

std::variant<EioOpen, DecodeError> decodeOpen(QStringView data)
{
    const std::optional<QJsonValue> parsed = parseContainer(data);
    if (!parsed || !parsed->isObject()) {
        return DecodeError{QStringLiteral("open payload is not a JSON object")};
    }
    const QJsonObject object = parsed->toObject();
    const QJsonValue sid = object.value(u"sid");
    const QJsonValue interval = object.value(u"pingInterval");
    const QJsonValue timeout = object.value(u"pingTimeout");
    const QJsonValue maxPayload = object.value(u"maxPayload");
    if (!sid.isString() || !interval.isDouble() || !timeout.isDouble()) {
        return DecodeError{QStringLiteral("open payload lacks sid or ping timings")};
    }
    EioOpen open;
    open.sid = sid.toString();
    open.pingInterval = static_cast<qint64>(interval.toDouble());
    open.pingTimeout = static_cast<qint64>(timeout.toDouble());
    // Tested after the conversion to whole numbers, so that 0.5, which is cut to 0, is refused
    // too.
    if (open.pingInterval <= 0 || open.pingTimeout <= 0) {
        return DecodeError{QStringLiteral("open payload has non-positive ping timings")};
    }
    if (maxPayload.isDouble() && maxPayload.toDouble() > 0) {
        open.maxPayload = static_cast<qint64>(maxPayload.toDouble());
    }
    return open;
}

QString encodeSio(const SioPacket& packet)
{
    // An event for "/chat" with ack id 7 and data ["hi"] becomes `2/chat,7["hi"]`. decodeSio reads
    // the parts in this same order, so the two must change together.
    QString text = QString::number(static_cast<int>(packet.type));
    if (packet.type == SioType::BinaryEvent || packet.type == SioType::BinaryAck) {
        text += QString::number(packet.attachments) + u'-';
    }
    // The root namespace is implied when none is written. Any other name needs the comma, which
    // keeps the ack id or payload from being read as part of it.
    if (!packet.nsp.isEmpty() && packet.nsp != u"/") {
        text += packet.nsp + u',';
    }
    if (packet.ackId) {
        text += QString::number(*packet.ackId);
    }
    if (!packet.data.isUndefined()) {
        text += compactJson(packet.data);
    }
    return text;
}

QString encodeMessageFrame(const SioPacket& packet)
{
    return encodeEio({EioType::Message, encodeSio(packet)});
}

std::variant<SioPacket, DecodeError> decodeSio(QStringView text)
{
    if (text.isEmpty()) {
        return DecodeError{QStringLiteral("empty packet")};
    }
    const QChar first = text.front();
    if (first < u'0' || first > u'6') {
        return DecodeError{QStringLiteral("unknown Socket.IO packet type")};
    }
    SioPacket packet;
    packet.type = static_cast<SioType>(first.unicode() - u'0');
    // From here on `i` marks the first unread character. In `51-/chat,12["a"]` the steps below
    // take `1-`, `/chat,` and `12` in turn and leave `["a"]` as the payload.
    qsizetype i = 1;

    if (packet.type == SioType::BinaryEvent || packet.type == SioType::BinaryAck) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        // One to six digits fit an int with room to spare. The length test comes before text[i] so
        // that nothing is read past the end.
        if (i == start || i >= text.size() || text[i] != u'-' || i - start > 6) {
            return DecodeError{QStringLiteral("malformed attachment count")};
        }
        packet.attachments = text.mid(start, i - start).toInt();
        ++i;
    }

    // Without a comma the name runs to the end, so `0/chat` is a CONNECT to "/chat" with no
    // payload.
    if (i < text.size() && text[i] == u'/') {
        const qsizetype start = i;
        while (i < text.size() && text[i] != u',') {
            ++i;
        }
        packet.nsp = text.mid(start, i - start).toString();
        if (i < text.size()) {
            ++i; // the comma
        }
    }

    const qsizetype idStart = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    // No digits leave ackId empty, which differs from id 0. Leading zeros count toward the limit.
    if (i > idStart) {
        if (i - idStart > maxAckIdDigits) {
            return DecodeError{QStringLiteral("ack id too long")};
        }
        packet.ackId = text.mid(idStart, i - idStart).toULongLong();
    }

    if (i < text.size()) {
        const std::optional<QJsonValue> payload = parseContainer(text.mid(i));
        if (!payload) {
            return DecodeError{QStringLiteral("invalid payload")};
        }
        packet.data = *payload;
    }

    if (const std::optional<QString> problem = checkPayload(packet.type, packet.data)) {
        return DecodeError{*problem};
    }
    // checkPayload sees only the type and the JSON, so the id is checked here.
    if ((packet.type == SioType::Ack || packet.type == SioType::BinaryAck) && !packet.ackId) {
        return DecodeError{QStringLiteral("ACK without an id")};
    }
    return packet;
}

} // namespace velmora::sio
