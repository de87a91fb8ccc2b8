#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTcpServer>

namespace velmora::test {

// A tiny HTTP/1.1 peer on a loopback port that answers each "METHOD /path"
// with a scripted status and body, and records what it was asked. For the
// answers a real server never gives, and for checking that nothing was sent.
class ScriptedHttpPeer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body = "{}";
    };

    ScriptedHttpPeer();

    // "http://127.0.0.1:PORT".
    QString origin() const;
    // Sets the answer to `method` + " " + `path` (query excluded).
    void script(const QByteArray& methodAndPath, int status, const QByteArray& body);
    // Every request line received so far ("POST /api/auth/login").
    const QList<QByteArray>& requests() const { return m_requests; }
    // The body of each request, in the same order.
    const QList<QByteArray>& bodies() const { return m_bodies; }
    // Keeps the answers to `methodAndPath` back until release(): late answers.
    void hold(const QByteArray& methodAndPath);
    // Sends the answers held for `methodAndPath` (as scripted now), oldest
    // first, and stops holding it.
    void release(const QByteArray& methodAndPath);
    // Sends only the newest answer held for `methodAndPath` (as scripted now)
    // and keeps holding the others: answers that overtake older ones.
    void releaseNewest(const QByteArray& methodAndPath);
    // How many requests wait for release() under `methodAndPath`.
    int heldCount(const QByteArray& methodAndPath) const;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& key);

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_bodies;
    QSet<QByteArray> m_held;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
};

} // namespace velmora::test
