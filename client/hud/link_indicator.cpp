/*
 * Turns the realtime channel's link state into a short state word and a French tooltip line. A new
 * indicator starts as interrupted; follow() takes over the channel's present state, after which
 * the channel's signal drives setLinkState(). The tooltip is derived from the stored word at each
 * read, so the two cannot disagree.
 */
#include "link_indicator.h"

namespace velmora {

QString linkDotState(RealtimeChannel::LinkState state)
{
    switch (state) {
    case RealtimeChannel::LinkState::Up:
        return QStringLiteral("active");
    case RealtimeChannel::LinkState::Connecting:
        return QStringLiteral("reconnecting");
    case RealtimeChannel::LinkState::Off:
    case RealtimeChannel::LinkState::Down:
        break;
    }
    return QStringLiteral("interrupted");
}

LinkIndicator::LinkIndicator(QObject* parent)
    : QObject(parent), m_state(linkDotState(RealtimeChannel::LinkState::Off))
{}

void LinkIndicator::follow(RealtimeChannel& channel)
{
    // The connection below brings only later signals, so the present state has to be read here.
    setLinkState(channel.linkState());
    connect(&channel, &RealtimeChannel::linkStateChanged, this, &LinkIndicator::setLinkState);
}

void LinkIndicator::setLinkState(RealtimeChannel::LinkState state)
{
    const QString next = linkDotState(state);
    // Off and Down share one word, so a move between them emits nothing.
    if (next != m_state) {
        m_state = next;
        emit changed();
    }
}

QString LinkIndicator::tooltip() const
{
    if (m_state == u"active") {
        return QStringLiteral("Connexion temps réel : active");
    }
    if (m_state == u"reconnecting") {
        return QStringLiteral("Connexion temps réel : reconnexion…");
    }
    return QStringLiteral("Connexion temps réel : interrompue");
}

} // namespace velmora
