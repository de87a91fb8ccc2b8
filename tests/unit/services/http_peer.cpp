/*
 * Answers HTTP requests on the loopback interface with canned responses and records what arrived.
 * The constructor listens and hands each accepted socket to serve, which gathers bytes until a
 * request is complete, stores it, writes one answer and closes. The answers and the recorded
 * requests are shared by all connections, so answers are used up in the order requests complete,
 * whichever socket they came on.
 */
#include "http_peer.h"

#include <QTcpSocket>

namespace velmora::test {

HttpPeer::HttpPeer()
{
    // Port 0 lets the system pick a free port, which origin() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            serve(socket);
        }
    });
}

QString HttpPeer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HttpPeer::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces, so the bytes must outlive one readyRead call; the
    // lambda's copy of the pointer keeps them alive.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        ReceivedRequest request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) {
                continue;
            }
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers[name].append(value);
            if (name == "content-length") {
                contentLength = value.toLongLong();
            }
        }
        // With the blank line at offset 60 and a Content-Length of 10, 60 + 4 + 10 = 74 bytes are
        // needed. Without that header the length stays 0.
        if (buffer->size() < headerEnd + 4 + contentLength) {
            return; // body not complete yet
        }
        request.body = buffer->mid(headerEnd + 4, contentLength);
        buffer->clear();
        m_requests.append(request);

        const CannedResponse response =
            m_responses.size() > 1 ? m_responses.takeFirst() : m_responses.value(0, CannedResponse{});
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        answer += "Content-Type: " + response.contentType + "\r\n";
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        answer += response.body;
        socket->write(answer);
        socket->disconnectFromHost();
    });
}

} // namespace velmora::test
