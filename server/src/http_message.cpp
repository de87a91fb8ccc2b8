#include "http_message.h"

#include <QUrlQuery>
#include <algorithm>

bool parseHttpHead(const QByteArray& raw, HttpHead* head)
{
    const QList<QByteArray> lines = raw.split('\n');
    if (lines.isEmpty()) {
        return false;
    }
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() != 3 || parts.at(2).left(7) != "HTTP/1." || parts.at(0).isEmpty()) {
        return false;
    }
    head->http10 = parts.at(2) == "HTTP/1.0";
    head->request.method = parts.at(0);
    const QByteArray target = parts.at(1);
    if (!target.startsWith('/')) {
        return false;
    }
    const qsizetype q = target.indexOf('?');
    head->request.path = q < 0 ? target : target.left(q);
    head->request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    bool lengthSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || (lengthSeen && n != head->contentLength)) {
                return false;
            }
            head->contentLength = n;
            lengthSeen = true;
        } else if (name == "transfer-encoding") {
            head->chunked = true;
        }
        head->request.headers.append({name, value});
    }
    return true;
}

bool keepAliveWanted(const HttpHead& head)
{
    const QByteArray connection = head.request.header("connection").toLower();
    if (head.http10) {
        return connection.contains("keep-alive");
    }
    return !connection.contains("close");
}

HttpFrame frameHttpRequest(const QByteArray& buffer, qsizetype maxHead, qint64 maxBody)
{
    HttpFrame frame;
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > maxHead) {
            frame.kind = HttpFrame::Refused;
            frame.status = 431;
            frame.error = QStringLiteral("Request header too large");
        }
        return frame;
    }
    if (!parseHttpHead(buffer.left(end), &frame.head)) {
        frame.kind = HttpFrame::Refused;
        frame.status = 400;
        frame.error = QStringLiteral("Invalid request");
        return frame;
    }
    if (frame.head.chunked) {
        frame.kind = HttpFrame::Refused;
        frame.status = 411;
        frame.error = QStringLiteral("Length required");
        return frame;
    }
    const qsizetype bodyStart = end + 4;
    if (frame.head.contentLength > maxBody) {
        frame.kind = HttpFrame::TooLarge;
        frame.bodyRemaining = std::max<qint64>(frame.head.contentLength - (buffer.size() - bodyStart), 0);
        return frame;
    }
    if (frame.head.request.header("upgrade").toLower() == "websocket") {
        frame.kind = HttpFrame::Refused;
        frame.status = 400;
        frame.error = QStringLiteral("Invalid request");
        return frame;
    }
    frame.headComplete = true;
    if (buffer.size() - bodyStart < frame.head.contentLength) {
        return frame;
    }
    frame.kind = HttpFrame::Complete;
    frame.total = bodyStart + static_cast<qsizetype>(frame.head.contentLength);
    frame.head.request.body = buffer.mid(bodyStart, frame.head.contentLength);
    return frame;
}

bool validEngineUrl(const HttpRequest& request)
{
    if (!(request.path + '/').startsWith("/socket.io/")) {
        return false;
    }
    const QUrlQuery query(QString::fromLatin1(request.query));
    return query.queryItemValue(QStringLiteral("EIO")) == QLatin1String("4") &&
           query.queryItemValue(QStringLiteral("transport")) == QLatin1String("websocket") &&
           !query.hasQueryItem(QStringLiteral("sid"));
}
