#pragma once

// A WebSocket server that speaks only what each test scripts, for checking our Socket.IO
// client and the realtime channel without a real server.
#include "future_wait.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>

namespace velmora::test {

// One accepted WebSocket and everything the client wrote to it.
struct Peer
{
    std::unique_ptr<QWebSocket> socket;
    QStringList received;
    QUrl requestUrl;
    bool closed = false;
    int closeCode = -1;
};

// A WebSocket server that speaks only what each test scripts.
class ScriptedServer : public QObject
{
public:
    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                auto peer = std::make_shared<Peer>();
                peer->socket.reset(socket);
                peer->requestUrl = socket->requestUrl();
                Peer* raw = peer.get();
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [raw](const QString& frame) { raw->received.append(frame); });
                connect(socket, &QWebSocket::disconnected, this, [raw] {
                    raw->closed = true;
                    raw->closeCode = raw->socket->closeCode();
                });
                peers.append(peer);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // Waits for connection number `index` (0-based).
    Peer& peerAt(int index)
    {
        spinUntil([&] { return peers.size() > index; });
        return *peers.value(index);
    }

    // Sends the open packet on connection `index` and answers the client's CONNECT.
    Peer& accept(int index, int pingInterval = 25000, int pingTimeout = 20000, int maxPayload = 1000000)
    {
        Peer& peer = peerAt(index);
        peer.socket->sendTextMessage(
            QStringLiteral(
                R"(0{"sid":"e%1","upgrades":[],"pingInterval":%2,"pingTimeout":%3,"maxPayload":%4})")
                .arg(index)
                .arg(pingInterval)
                .arg(pingTimeout)
                .arg(maxPayload));
        spinUntil([&] { return !peer.received.isEmpty(); });
        peer.socket->sendTextMessage(QStringLiteral(R"(40{"sid":"s%1"})").arg(index));
        return peer;
    }

    QList<std::shared_ptr<Peer>> peers;

private:
    QWebSocketServer m_server{QStringLiteral("scripted"), QWebSocketServer::NonSecureMode};
};

} // namespace velmora::test
