#pragma once

#include "realtime_channel.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace velmora {

// The top bar's quiet word on the realtime link: a state for the dot and the
// line its tooltip shows. Follows the channel's own state; the view only draws it.
class LinkIndicator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the HUD")

    // "active", "reconnecting" or "interrupted".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The tooltip's one line for that state.
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)

public:
    explicit LinkIndicator(QObject* parent = nullptr);

    // Shows `channel`'s state from now on.
    void follow(RealtimeChannel& channel);
    void setLinkState(RealtimeChannel::LinkState state);

    QString state() const { return m_state; }
    QString tooltip() const;

signals:
    void changed();

private:
    QString m_state;
};

// The dot's state for a link state: connecting counts as reconnecting, and
// no connection at all as interrupted.
QString linkDotState(RealtimeChannel::LinkState state);

} // namespace velmora
