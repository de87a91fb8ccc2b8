#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>

// One parsed HTTP request, as the API layer sees it.
struct HttpRequest
{
    QByteArray method;                            // upper-case verb
    QByteArray path;                              // path without the query, still percent-encoded
    QByteArray query;                             // text after "?", still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, in arrival order
    QByteArray body;                              // raw body bytes
    QHostAddress peer;                            // remote address (rate limiting)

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
