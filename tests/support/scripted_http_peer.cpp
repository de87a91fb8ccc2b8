/*
 * Answers HTTP requests from inside the test's own event loop, so nothing moves unless the test
 * spins it. Bytes gather in a property on their socket until one request is complete; that request
 * is logged and then either answered at once or parked. Both routes end in answer(), which looks
 * the reply up at that moment, so a script changed while a request is parked still takes effect.
 */
#include "scripted_http_peer.h"

#include <QTcpSocket>

namespace velmora::test {

ScriptedHttpPeer::ScriptedHttpPeer()
{
    // Port 0 lets the system pick a free port, so origin() has a usable address only after this
    // call.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString ScriptedHttpPeer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ScriptedHttpPeer::script(const QByteArray& methodAndPath, int status, const QByteArray& body)
{
    m_answers.insert(methodAndPath, {status, body});
}

void ScriptedHttpPeer::serve(QTcpSocket* socket)
{
    // Wait for the whole request: headers, then Content-Length bytes of body.
    QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffered);
    const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    qsizetype length = 0;
    for (const QByteArray& line : buffered.left(headerEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:")) {
            // 15 is the length of "content-length:"; trimming also drops the '\r' left by
            // splitting at '\n'.
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    if (buffered.size() < headerEnd + 4 + length) {
        return;
    }
    const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    QByteArray path = requestLine.value(1);
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    const QByteArray key = method + ' ' + path;
    m_requests.append(key);
    m_bodies.append(buffered.mid(headerEnd + 4, length));
    // Emptied so that a later readyRead on this socket can't log the same request twice.
    socket->setProperty("buffer", QByteArray());
    if (m_held.contains(key)) {
        // The QPointer turns null if the client hangs up while its answer is held.
        m_waiting.append({QPointer<QTcpSocket>(socket), key});
        return;
    }
    answer(socket, key);
}

void ScriptedHttpPeer::hold(const QByteArray& methodAndPath)
{
    m_held.insert(methodAndPath);
}

void ScriptedHttpPeer::release(const QByteArray& methodAndPath)
{
    m_held.remove(methodAndPath);
    // Works on a copy, because requests for other keys go back into m_waiting in their old order.
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto& [socket, key] : waiting) {
        if (key != methodAndPath) {
            m_waiting.append({socket, key});
        } else if (socket) {
            answer(socket, key);
        }
    }
}

void ScriptedHttpPeer::releaseNewest(const QByteArray& methodAndPath)
{
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting[i].second == methodAndPath) {
            const QPointer<QTcpSocket> socket = m_waiting.takeAt(i).first;
            if (socket) {
                answer(socket, methodAndPath);
            }
            return;
        }
    }
}

int ScriptedHttpPeer::heldCount(const QByteArray& methodAndPath) const
{
    int count = 0;
    for (const auto& [socket, key] : m_waiting) {
        count += key == methodAndPath ? 1 : 0;
    }
    return count;
}

void ScriptedHttpPeer::answer(QTcpSocket* socket, const QByteArray& key)
{
    const Answer answer = m_answers.value(key, Answer{404, R"({"error":"Not found"})"});
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
    response +=
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
        "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(response);
    // Closes only after the pending bytes are written, so the response isn't cut short.
    socket->disconnectFromHost();
}

} // namespace velmora::test
