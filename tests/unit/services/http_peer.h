#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace velmora::test {

// A request as the peer received it; header names in lower case.
struct ReceivedRequest
{
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QList<QByteArray>> headers;
    QByteArray body;
};

// A canned answer.
struct CannedResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// A small HTTP/1.1 server on a loopback port: records every request and answers each with
// the next canned response (the last one repeats).
class HttpPeer : public QObject
{
    Q_OBJECT

public:
    HttpPeer();

    // The origin to put in front of a path, e.g. "http://127.0.0.1:41234".
    QString origin() const;

    // Answers to give, in order.
    void respond(QList<CannedResponse> responses) { m_responses = std::move(responses); }

    // Every request received so far.
    const QList<ReceivedRequest>& requests() const { return m_requests; }

private:
    void serve(class QTcpSocket* socket);

    QTcpServer m_server;
    QList<CannedResponse> m_responses{CannedResponse{}};
    QList<ReceivedRequest> m_requests;
};

} // namespace velmora::test
