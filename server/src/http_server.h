#pragma once

#include "client_address.h"
#include "http_message.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

class Api;
class Realtime;
class QTcpSocket;

// HTTP/1.1 front door: parses requests for the API and hands WebSocket upgrades
// on /socket.io/ to the realtime channel, all on one port.
//
// Built directly on QTcpServer rather than QHttpServer: the 6.4 QHttpServer reads
// whole bodies into memory before we could refuse them, and offers no place to
// check a WebSocket upgrade's URL before it is accepted.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    HttpServer(Api& api, Realtime& realtime, QObject* parent = nullptr);
    ~HttpServer() override;

    // Starts listening; false with a reason when the address cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString* reason);
    // The bound port.
    quint16 port() const { return m_server.serverPort(); }
    // Stops accepting new connections and closes idle ones.
    void stopListening();
    // Proxies whose X-Forwarded-For header gives the client address of a request (none at first).
    void setTrustedProxies(const TrustedProxies& proxies) { m_proxies = proxies; }

    // Largest accepted request body.
    static constexpr qint64 kMaxBody = 1024 * 1024;

private:
    // One open HTTP connection.
    struct Connection
    {
        QTcpSocket* socket = nullptr; // transport
        QByteArray buffer;            // bytes read but not yet consumed
        bool firstRequest = true;     // nothing answered yet (only then may it upgrade)
        bool sentContinue = false;    // "100 Continue" already sent for the pending request
        qint64 lastActivity = 0;      // monotonic ms of the last read or write
        qint64 drainRemaining = -1;   // after a 413: body bytes still to discard before closing
        quint64 serial = 0;           // tells this connection from a later one on a reused socket address
        bool busy = false;            // a request is being answered; later ones wait (answers keep order)
        bool dispatching = false;     // inside the API call (an answer given now must not re-enter the loop)
    };

    void onNewConnection();
    void onReadyRead(Connection* connection);
    bool tryUpgrade(Connection* connection);
    void processBuffer(Connection* connection);
    void respond(Connection* connection, const HttpResponse& response, bool keepAlive);
    void answered(QTcpSocket* socket, quint64 serial, const HttpResponse& response, bool keepAlive);
    void fail(Connection* connection, int status, const QString& message);
    void drop(Connection* connection);
    void refuseBody(Connection* connection, qint64 announced);
    void sweepIdle();

    Api& m_api;                                    // REST handlers
    Realtime& m_realtime;                          // Socket.IO sessions
    QTcpServer m_server;                           // listening socket
    QWebSocketServer m_webSockets;                 // performs the WebSocket handshakes
    QHash<QTcpSocket*, Connection*> m_connections; // open HTTP connections
    QTimer m_sweep;                                // closes idle connections
    quint64 m_nextSerial = 1;                      // serial of the next connection
    TrustedProxies m_proxies;                      // balancers that tell the client address
};
