#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <optional>
#include <variant>

// Pure text codec for Engine.IO 4 and Socket.IO 5 frames over a WebSocket. Knows
// nothing of sockets or timers, so every rule about what a frame may hold is in one
// place and can be tested (and fuzzed) on plain strings.
namespace velmora::sio {

// Engine.IO packet types; the digit that starts every frame.
enum class EioType { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

// One Engine.IO frame: its type and whatever follows the type digit.
struct EioPacket
{
    EioType type = EioType::Noop;
    QString data;
};

// The session parameters the server announces in its open packet.
struct EioOpen
{
    QString sid;
    qint64 pingInterval = 25000;
    qint64 pingTimeout = 20000;
    qint64 maxPayload = 1000000;
};

// Socket.IO packet types.
enum class SioType {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6
};

// One Socket.IO packet. `data` is undefined when the packet carries no JSON.
struct SioPacket
{
    SioType type = SioType::Event;
    QString nsp = QStringLiteral("/");
    std::optional<quint64> ackId;
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    int attachments = 0;

    friend bool operator==(const SioPacket&, const SioPacket&) = default;
};

// Why a frame was refused; the text is for the developer log only.
struct DecodeError
{
    QString reason;
};

// Text of an Engine.IO frame.
QString encodeEio(const EioPacket& packet);

// Reads an Engine.IO frame; an empty frame or an unknown type digit is an error.
std::variant<EioPacket, DecodeError> decodeEio(QStringView frame);

// Reads the JSON of an open packet; missing or wrong-typed timings are an error
// because the heartbeat cannot be run without them.
std::variant<EioOpen, DecodeError> decodeOpen(QStringView data);

// Text of a Socket.IO packet (without the Engine.IO "4" in front).
QString encodeSio(const SioPacket& packet);

// Reads a Socket.IO packet and checks its payload against its type.
std::variant<SioPacket, DecodeError> decodeSio(QStringView text);

// Convenience: the Engine.IO message frame that carries `packet`.
QString encodeMessageFrame(const SioPacket& packet);

// Event names a peer may not send, since listeners of these names mean something else.
bool isReservedEventName(QStringView name);

} // namespace velmora::sio
