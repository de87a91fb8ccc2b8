#include "http_server.h"

#include "api.h"
#include "realtime.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

constexpr qsizetype kMaxHead = 16 * 1024;   // request line and headers
constexpr int kMaxConnections = 4096;       // beyond this, new connections are refused
constexpr qint64 kIdleTimeoutMs = 60000;    // an idle keep-alive connection is closed after this
constexpr int kMaxRealtimeSessions = 10000; // beyond this, WebSocket upgrades are refused

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpServer::HttpServer(Api& api, Realtime& realtime, QObject* parent)
    : QObject(parent), m_api(api), m_realtime(realtime),
      m_webSockets(QStringLiteral("velmora-server"), QWebSocketServer::NonSecureMode)
{
    m_server.setMaxPendingConnections(1024);
    // Bursts of clients (everyone reconnecting after a restart) must not overflow the accept queue.
    m_server.setListenBacklogSize(1024);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this]() {
        while (QWebSocket* socket = m_webSockets.nextPendingConnection()) {
            m_realtime.accept(socket);
        }
    });
    m_webSockets.setMaxPendingConnections(1024);
    m_sweep.setInterval(5000);
    connect(&m_sweep, &QTimer::timeout, this, &HttpServer::sweepIdle);
}

HttpServer::~HttpServer()
{
    stopListening();
    const auto connections = m_connections.values();
    for (Connection* c : connections) {
        drop(c);
    }
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* why)
{
    if (!m_server.listen(address, port)) {
        *why = m_server.errorString();
        return false;
    }
    m_sweep.start();
    return true;
}

void HttpServer::stopListening()
{
    m_server.close();
    m_sweep.stop();
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new Connection;
        connection->socket = socket;
        connection->lastActivity = monotonicMs();
        connection->serial = m_nextSerial++;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection]() { onReadyRead(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection]() { drop(connection); });
        if (socket->bytesAvailable() > 0) {
            onReadyRead(connection);
        }
    }
}

void HttpServer::onReadyRead(Connection* connection)
{
    connection->lastActivity = monotonicMs();
    if (connection->drainRemaining >= 0) {
        connection->drainRemaining -= connection->socket->readAll().size();
        if (connection->drainRemaining <= 0) {
            connection->socket->disconnectFromHost();
        }
        return;
    }
    if (connection->busy) {
        return; // left in the socket until the pending answer is out
    }
    if (connection->firstRequest && connection->buffer.isEmpty() && tryUpgrade(connection)) {
        return;
    }
    connection->buffer += connection->socket->readAll();
    processBuffer(connection);
}

bool HttpServer::tryUpgrade(Connection* connection)
{
    // Peek so that the handshake bytes stay in the socket for QWebSocketServer to read.
    QTcpSocket* socket = connection->socket;
    const QByteArray peeked = socket->peek(kMaxHead + 4);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        if (peeked.size() > kMaxHead) {
            socket->readAll();
            fail(connection, 431, QStringLiteral("Request header too large"));
            return true;
        }
        return true; // wait for the rest of the head
    }
    HttpHead head;
    if (!parseHttpHead(peeked.left(end), &head) || head.request.header("upgrade").toLower() != "websocket") {
        return false; // an ordinary request: read it normally
    }
    // Checked here so that a bad handshake also gets a JSON answer rather than the WebSocket layer's own.
    if (head.request.method != "GET" || !validEngineUrl(head.request) ||
        head.request.header("sec-websocket-key").isEmpty() ||
        head.request.header("sec-websocket-version") != "13") {
        socket->readAll();
        fail(connection, 400, QStringLiteral("Invalid request"));
        return true;
    }
    if (m_realtime.sessionCount() >= kMaxRealtimeSessions) {
        socket->readAll();
        fail(connection, 503, QStringLiteral("Server busy"));
        return true;
    }
    m_connections.remove(socket);
    socket->disconnect(this);
    delete connection;
    m_webSockets.handleConnection(socket);
    emit socket->readyRead();
    return true;
}

void HttpServer::processBuffer(Connection* connection)
{
    // Answering may end the connection and free it, so the loop checks by address, never through it.
    QTcpSocket* const socket = connection->socket;
    while (m_connections.value(socket) == connection && !connection->busy) {
        HttpFrame frame = frameHttpRequest(connection->buffer, kMaxHead, kMaxBody);
        switch (frame.kind) {
        case HttpFrame::NeedMore:
            if (frame.headComplete && !connection->sentContinue &&
                frame.head.request.header("expect").toLower() == "100-continue") {
                connection->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                connection->sentContinue = true;
            }
            return;
        case HttpFrame::Refused:
            fail(connection, frame.status, frame.error);
            return;
        case HttpFrame::TooLarge:
            refuseBody(connection, frame.bodyRemaining);
            return;
        case HttpFrame::Complete:
            break;
        }
        HttpHead& head = frame.head;
        head.request.peer = m_proxies.clientAddress(connection->socket->peerAddress(),
                                                    head.request.headerValues("x-forwarded-for"));
        connection->buffer.remove(0, frame.total);
        connection->sentContinue = false;
        connection->firstRequest = false;

        const bool keepAlive = keepAliveWanted(head);
        if ((head.request.path + '/').startsWith("/socket.io/")) {
            // Long-polling is not offered: WebSocket transport only.
            respond(connection, HttpResponse::error(400, QStringLiteral("Invalid request")), keepAlive);
            continue;
        }
        // Most answers come back before handle() returns; sign-up and login come later, once their
        // password work is done, and by then the client may have gone (the serial tells).
        connection->busy = true;
        connection->dispatching = true;
        const quint64 serial = connection->serial;
        m_api.handle(head.request, this, [this, socket, serial, keepAlive](const HttpResponse& response) {
            answered(socket, serial, response, keepAlive);
        });
        if (m_connections.value(socket) == connection) {
            connection->dispatching = false;
        }
    }
}

void HttpServer::answered(QTcpSocket* socket, quint64 serial, const HttpResponse& response, bool keepAlive)
{
    // The socket pointer is only a key here: it is used once the serial shows the connection is alive.
    Connection* connection = m_connections.value(socket);
    if (!connection || connection->serial != serial) {
        return; // the client left while its request was being worked on
    }
    connection->busy = false;
    const bool resume = !connection->dispatching;
    respond(connection, response, keepAlive);
    if (resume && m_connections.value(socket) == connection) {
        // Requests that arrived meanwhile were left in the socket.
        connection->buffer += socket->readAll();
        processBuffer(connection);
    }
}

void HttpServer::respond(Connection* connection, const HttpResponse& response, bool keepAlive)
{
    QByteArray out;
    out.reserve(160 + response.body.size());
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    connection->socket->write(out);
    connection->lastActivity = monotonicMs();
    if (!keepAlive) {
        QTcpSocket* socket = connection->socket;
        m_connections.remove(socket);
        socket->disconnect(this);
        delete connection;
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        }
    }
}

void HttpServer::fail(Connection* connection, int status, const QString& message)
{
    // The rest of the stream cannot be trusted to be framed, so the connection ends here.
    respond(connection, HttpResponse::error(status, message), false);
}

void HttpServer::refuseBody(Connection* connection, qint64 remaining)
{
    // Answer at once without storing the body. Closing right away would make the kernel reset the
    // connection while the client is still sending, and the client might never read the answer, so
    // the rest of the body is read and thrown away first (the idle sweep bounds the wait).
    const HttpResponse response = HttpResponse::error(413, QStringLiteral("Payload too large"));
    QByteArray out = "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
                     "Content-Length: " +
                     QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                     response.body;
    QTcpSocket* socket = connection->socket;
    socket->write(out);
    connection->buffer.clear();
    connection->drainRemaining = std::max<qint64>(remaining, 0);
    QTimer::singleShot(5000, socket, [socket]() { socket->disconnectFromHost(); });
    if (connection->drainRemaining == 0) {
        socket->disconnectFromHost();  // may free the connection: nothing after this
    }
}

void HttpServer::drop(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    if (!m_connections.contains(socket)) {
        return;
    }
    m_connections.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    delete connection;
}

void HttpServer::sweepIdle()
{
    const qint64 now = monotonicMs();
    const auto connections = m_connections.values();
    for (Connection* c : connections) {
        if (!c->busy && now - c->lastActivity > kIdleTimeoutMs) {
            drop(c);
        }
    }
}
