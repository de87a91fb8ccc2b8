#pragma once

#include "backoff.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace velmora::sio {

// How a client connects and reconnects.
struct ClientOptions
{
    QUrl serverUrl;                               // http(s)://host:port of the server
    QString path = QStringLiteral("/socket.io/"); // where the server listens
    std::function<QJsonObject()> auth;            // handshake payload, built afresh at every connection
    bool reconnection = true;
    int reconnectionAttempts = 10;
    Backoff::Settings backoff;
    qint64 connectTimeoutMs = 20000;
    RandomSource random;  // defaults to the system generator
    MonotonicClock clock; // defaults to a steady clock
};

// Outcome of an acknowledged emit: the peer's answer, or why none will come.
struct AckResult
{
    bool ok = false;
    QJsonArray args;
    QString error;
};

// Called once with the outcome of an acknowledged emit.
using AckCallback = std::function<void(const AckResult&)>;

// What happened to an emit.
enum class EmitResult {
    Sent,     // written to the live connection
    Queued,   // waiting in the send queue for the next connection
    TooLarge, // over the server's message limit: dropped here, its ack (if any) not kept
};

class ClientPrivate;

// A Socket.IO 5 client over one WebSocket (Engine.IO 4), default namespace only. It hides
// frames and sockets: callers see typed signals and emit events. Reconnects on its own
// after transport failures; not after our own close, the server's disconnect or a refusal.
class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(ClientOptions options, QObject* parent = nullptr);
    ~Client() override;

    // Starts connecting; does nothing when already connected, connecting or reconnecting.
    void open();

    // Our own disconnect: tells the server, closes, and does not reconnect.
    void close();

    // True between the server's CONNECT answer and the next disconnect.
    bool isConnected() const;

    // True while connected, connecting or waiting to reconnect.
    bool isActive() const;

    // Emits `name` with `args`; while not connected the packet waits in the send queue.
    // With `ack`, the callback gets the server's answer (or a failure) exactly once.
    EmitResult emitEvent(const QString& name, const QJsonArray& args = {}, AckCallback ack = {});

Q_SIGNALS:
    // The namespace is connected (after any queued emits were sent).
    void connected();
    // A connected session ended; `reason` is one of the Socket.IO reason texts.
    void disconnected(const QString& reason);
    // The server refused the connection; no reconnection follows.
    void connectRefused(const QString& message, const QJsonValue& data);
    // One connection attempt failed ("timeout", "websocket error", …); retries continue.
    void connectFailed(const QString& reason);
    // A reconnection attempt starts (1-based).
    void reconnectAttempt(int attempt);
    // All reconnection attempts failed; the connection stays down.
    void reconnectFailed();
    // The server sent an event.
    void eventReceived(const QString& name, const QJsonArray& args);

private:
    friend class ClientPrivate;
    std::unique_ptr<ClientPrivate> d;
};

} // namespace velmora::sio
