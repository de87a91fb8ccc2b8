#pragma once

#include <QException>
#include <QString>

namespace velmora {

// Failure of a server operation, carried by its future. `message` is what the player may
// be shown: the mapped French text for a refusal, the transport's description otherwise.
class ApiError : public QException
{
public:
    explicit ApiError(QString message, int httpStatus = 0)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_httpStatus(httpStatus)
    {}

    // The message to show.
    const QString& message() const { return m_message; }

    // The HTTP status of the refusal; 0 when no answer arrived.
    int httpStatus() const { return m_httpStatus; }

    const char* what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    ApiError* clone() const override { return new ApiError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_httpStatus = 0;
};

} // namespace velmora
