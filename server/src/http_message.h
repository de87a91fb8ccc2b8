#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One parsed HTTP request, as the API layer sees it.
struct HttpRequest
{
    QByteArray method;                            // upper-case verb
    QByteArray path;                              // path without the query, still percent-encoded
    QByteArray query;                             // text after "?", still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, in arrival order
    QByteArray body;                              // raw body bytes
    QHostAddress peer;                            // client address (rate limiting): the connecting
                                                  // one, or the one a trusted proxy forwarded

    // First header with this (lower-case) name, or an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first == name) {
                return h.second;
            }
        }
        return {};
    }
    // Every value of the headers with this (lower-case) name, in arrival order.
    QList<QByteArray> headerValues(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const auto& h : headers) {
            if (h.first == name) {
                values.append(h.second);
            }
        }
        return values;
    }
};

// One answer: a status and a JSON body (every answer carries one).
struct HttpResponse
{
    int status = 200; // HTTP status code
    QByteArray body;  // serialised JSON object

    // An answer from a JSON object.
    static HttpResponse json(int status, const QJsonObject& object);
    // An error answer {"error": text}.
    static HttpResponse error(int status, const QString& text);
};

// A request line and headers as parsed, before the body is read.
struct HttpHead
{
    HttpRequest request;      // method, path, query, headers (no body or peer yet)
    bool http10 = false;      // HTTP/1.0 request (closes unless asked otherwise)
    qint64 contentLength = 0; // announced body size
    bool chunked = false;     // Transfer-Encoding present
};

// Parses the bytes before the blank line; false when they are not a valid HTTP/1.x head.
bool parseHttpHead(const QByteArray& raw, HttpHead* head);

// Whether the client wants the connection kept open after the answer.
bool keepAliveWanted(const HttpHead& head);

// What the start of a connection's buffer holds: part of a request, a whole one, or one to refuse.
struct HttpFrame
{
    enum Kind {
        NeedMore, // wait for more bytes
        Complete, // `head` and its body fill the first `total` bytes
        Refused,  // answer `status` {"error": error} and close
        TooLarge, // the announced body is over the limit: answer 413 without reading it
    };
    Kind kind = NeedMore;
    HttpHead head;             // parsed when the head is complete (NeedMore with headComplete, Complete)
    bool headComplete = false; // the blank line has arrived
    qsizetype total = 0;       // Complete: head, blank line and body
    qint64 bodyRemaining = 0;  // TooLarge: body bytes announced but not yet in the buffer
    int status = 0;            // Refused: HTTP status
    QString error;             // Refused: error text
};

// Looks for one request at the start of `buffer` (the connection's unread bytes). Heads longer than
// `maxHead` without their blank line, chunked bodies and bodies over `maxBody` are refused, as is a
// WebSocket upgrade (only a fresh connection may ask for one, and that is looked at before this).
HttpFrame frameHttpRequest(const QByteArray& buffer, qsizetype maxHead, qint64 maxBody);

// True when the URL is one our Engine.IO endpoint accepts: the path prefix, EIO=4,
// the WebSocket transport, and no session id (that only serves upgrades from polling).
bool validEngineUrl(const HttpRequest& request);
