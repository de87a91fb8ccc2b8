/*
 * Keeps one Socket.IO client for the signed-in player and hands its events to subscribed listeners
 * as typed records. connectRealtime creates and wires the client, and disconnectRealtime drops it.
 * Incoming events pass through onEvent, which picks the reader and listener list by name, and then
 * dispatch. The client's signals also lead to updateLinkState, which derives a single link state
 * from the client and announces changes. Sending activity needs a client, while requesting the
 * state needs a connected one.
 */
#include "realtime_channel.h"

#include "logging.h"

#include <QPromise>
#include <exception>
#include <memory>

namespace velmora {
namespace {

// Gives a future that has already failed, so callers handle an immediate refusal the same way as a
// later one. The result outlives the local promise because both share its state.
template <typename T> QFuture<T> failedFuture(const QException& error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

RealtimeChannel::RealtimeChannel(QString serverAddress, QObject* parent)
    : QObject(parent), m_serverAddress(std::move(serverAddress))
{}

// Detaches first so that signals sent while the client is torn down cannot reach a half-destroyed
// channel. Left to the QObject parent, the client would be deleted only after this class's members
// are gone.
RealtimeChannel::~RealtimeChannel()
{
    if (m_client) {
        m_client->disconnect(this);
        delete m_client;
    }
}

// Applies from the next client that connectRealtime creates; one that already exists keeps its
// options.
void RealtimeChannel::setClientTuning(std::function<void(sio::ClientOptions&)> tune)
{
    m_tune = std::move(tune);
}

// Does nothing while connected, even when the token differs, so switching accounts needs
// disconnectRealtime first. Otherwise it replaces the client, including one that is still trying
// to connect.
void RealtimeChannel::connectRealtime(const QString& token)
{
    if (m_client && m_client->isConnected()) {
        return;
    }
    // Detached before closing, so the old client's end is not logged as a lost connection.
    // deleteLater allows this call to come from one of that client's own signals.
    if (m_client) {
        m_client->disconnect(this);
        m_client->close();
        m_client->deleteLater();
    }
    sio::ClientOptions options;
    options.serverUrl = QUrl(m_serverAddress);
    // Built afresh at every (re)connection from the token of this sign-in.
    options.auth = [token] { return QJsonObject{{QStringLiteral("token"), token}}; };
    // Runs after the defaults are set, so the hook can override the address and the auth callback
    // too.
    if (m_tune) {
        m_tune(options);
    }
    auto* client = new sio::Client(std::move(options), this);
    m_client = client;
    connect(client, &sio::Client::connected, this, [] { qCInfo(lcWs).noquote() << "Connected"; });
    connect(client, &sio::Client::disconnected, this,
            [](const QString& reason) { qCWarning(lcWs).noquote() << "Disconnected:" << reason; });
    connect(client, &sio::Client::connectRefused, this, [](const QString& message, const QJsonValue&) {
        qCWarning(lcWs).noquote() << "Connection refused:" << message;
    });
    connect(client, &sio::Client::reconnectFailed, this,
            [] { qCWarning(lcWs).noquote() << "Reconnection failed; giving up until the next game start"; });
    connect(client, &sio::Client::eventReceived, this, &RealtimeChannel::onEvent);
    // The client's state is read once it has finished handling what happened:
    // a drop is reported before the client decides whether to try again.
    connect(client, &sio::Client::connected, this, &RealtimeChannel::updateLinkState, Qt::QueuedConnection);
    connect(client, &sio::Client::reconnectFailed, this, &RealtimeChannel::updateLinkState,
            Qt::QueuedConnection);
    connect(client, &sio::Client::disconnected, this, &RealtimeChannel::updateLinkState, Qt::QueuedConnection);
    connect(client, &sio::Client::connectFailed, this, &RealtimeChannel::updateLinkState, Qt::QueuedConnection);
    connect(client, &sio::Client::connectRefused, this, &RealtimeChannel::updateLinkState, Qt::QueuedConnection);
    connect(client, &sio::Client::reconnectAttempt, this, &RealtimeChannel::updateLinkState,
            Qt::QueuedConnection);
    // Opened only after all signals are wired, so none is missed. The direct update that follows
    // reports the new state without waiting for a queued signal.
    client->open();
    updateLinkState();
}

// No client means Off, a connected one Up, one still active Connecting, and an idle one Down. It
// reads the current client instead of the signal's sender, so a late queued call from a replaced
// client does no harm. The state is stored before the signal goes out, so a nested call does not
// announce it twice.
void RealtimeChannel::updateLinkState()
{
    LinkState state = LinkState::Off;
    if (m_client) {
        state = m_client->isConnected() ? LinkState::Up
                : m_client->isActive()  ? LinkState::Connecting
                                        : LinkState::Down;
    }
    if (state != m_linkState) {
        m_linkState = state;
        emit linkStateChanged(state);
    }
}

// The member pointer lets one function serve lists of different listener types. The returned
// function finds its entry by id, since positions shift when others unsubscribe. Calling it twice
// has no effect, nor does calling it after the channel is destroyed, which the QPointer detects.
template <typename Listener>
Unsubscribe RealtimeChannel::subscribe(QList<Entry<Listener>> RealtimeChannel::*list, Listener listener)
{
    const quint64 id = m_nextListenerId++;
    (this->*list).append({id, std::move(listener)});
    QPointer<RealtimeChannel> self(this);
    return [self, list, id] {
        if (!self) {
            return;
        }
        auto& entries = self.data()->*list;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].id == id) {
                entries.removeAt(i);
                return;
            }
        }
    };
}

Unsubscribe RealtimeChannel::onMemberPresence(PresenceListener listener)
{
    return subscribe(&RealtimeChannel::m_presenceListeners, std::move(listener));
}

Unsubscribe RealtimeChannel::onPlayerActivity(ActivityListener listener)
{
    return subscribe(&RealtimeChannel::m_activityListeners, std::move(listener));
}

Unsubscribe RealtimeChannel::onSurfaceUpdate(SurfaceUpdateListener listener)
{
    return subscribe(&RealtimeChannel::m_surfaceUpdateListeners, std::move(listener));
}

// Because the loop runs over the copy, a listener removed during an event still receives that
// event, and one added waits for the next. Exceptions are caught per listener, so one failure
// neither stops the others nor escapes into Qt's event handling.
template <typename Listener, typename Payload>
void RealtimeChannel::dispatch(const QList<Entry<Listener>>& list, const Payload& payload,
                               const char* errorPrefix)
{
    // A copy, so listeners may subscribe or unsubscribe while the event is handed out.
    const QList<Entry<Listener>> listeners = list;
    for (const auto& entry : listeners) {
        try {
            entry.listener(payload);
        } catch (const std::exception& error) {
            qCCritical(lcWs).noquote() << errorPrefix << QString::fromUtf8(error.what());
        } catch (...) {
            qCCritical(lcWs).noquote() << errorPrefix << "unknown error";
        }
    }
}

// Uses the first argument only, or Undefined when there is none. Delta payloads are passed on raw,
// the other kinds as records, and unknown event names are ignored.
void RealtimeChannel::onEvent(const QString& name, const QJsonArray& args)
{
    const QJsonValue payload = args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : args.first();
    if (name == u"delta") {
        dispatch(m_deltaListeners, payload, "Delta listener error:");
    } else if (name == u"member_presence") {
        dispatch(m_presenceListeners, readMemberPresence(payload), "Presence listener error:");
    } else if (name == u"player_activity") {
        dispatch(m_activityListeners, readPlayerActivity(payload), "Activity listener error:");
    } else if (name == u"surface_update") {
        dispatch(m_surfaceUpdateListeners, readSurfaceUpdate(payload), "SurfaceUpdate listener error:");
    }
}

void RealtimeChannel::sendPlayerActivity(const QJsonObject& payload)
{
    if (!m_client) {
        return;
    }
    if (m_client->emitEvent(QStringLiteral("player_activity"), {payload}) == sio::EmitResult::TooLarge) {
        qCWarning(lcWs).noquote() << "player_activity too large to send";
    }
}

// The future yields the first argument of the server's acknowledgement, or fails with a
// RealtimeError. It does not wait for a connection: without one it fails at once.
QFuture<QJsonValue> RealtimeChannel::requestState()
{
    if (!m_client || !m_client->isConnected()) {
        return failedFuture<QJsonValue>(RealtimeError(QStringLiteral("WebSocket not connected")));
    }
    // Shared because the callback outlives this function and QPromise can only be moved, while a
    // std::function needs a copyable capture.
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    promise->start();
    const sio::EmitResult result =
        m_client->emitEvent(QStringLiteral("request_state"), {}, [promise](const sio::AckResult& ack) {
            if (ack.ok) {
                promise->addResult(ack.args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : ack.args.first());
            } else {
                promise->setException(RealtimeError(ack.error));
            }
            promise->finish();
        });
    // A message refused for its size gets no acknowledgement to wait for, so the future is
    // completed here.
    if (result == sio::EmitResult::TooLarge) {
        promise->setException(RealtimeError(QStringLiteral("message too large")));
        promise->finish();
    }
    return promise->future();
}

// m_client is cleared first, so code that runs during close already sees no client. Signals are
// detached only after closing, so a disconnect reported directly by close still reaches the log.
// The last call then moves the link state to Off.
void RealtimeChannel::disconnectRealtime()
{
    if (!m_client) {
        return;
    }
    sio::Client* client = m_client;
    m_client = nullptr;
    client->close();
    client->disconnect(this);
    client->deleteLater();
    updateLinkState();
}

bool RealtimeChannel::isConnected() const
{
    return m_client && m_client->isConnected();
}

} // namespace velmora
