#pragma once

#include "base_build_state.h"

#include <QObject>
#include <QString>
#include <functional>

namespace velmora {
class ApiClient;
struct InteriorModule;
} // namespace velmora

namespace velmora::base {

// The notices of the interior's loads and saves.
inline const QString loadFailedNotice = QStringLiteral("Chargement de l'intérieur impossible");
inline const QString saveFailedNotice = QStringLiteral("Sauvegarde impossible");

// Loads and saves interiors over the game server, keeping
// BaseBuildState::modulesByFac and `saving`.
//
// Loads: each visit of an interior asks for its list once; an answer for a
// visit that is over is dropped without touching the cache.
//
// Saves: one request in flight at a time, for any building. An edit made
// meanwhile marks its building pending; when the answer comes it replaces the
// building's list only if that list was not edited since the send, and then
// the next pending building's current list goes out. A failure shows its
// message and keeps the edit; nothing is retried by itself, the next edit
// sends the whole list again.
//
// Editing is allowed only once this visit holds a list from the server: until
// then a list sent from here could be an old copy, or empty, and would wipe
// what the server stores.
class InteriorStore : public QObject
{
    Q_OBJECT

public:
    InteriorStore(ApiClient& api, BaseBuildState& state, QObject* parent = nullptr);

    // Shows a game notice (text, kind); may be empty.
    std::function<void(const QString& text, const QString& kind)> showGameNotice;

    // A visit of `facilityId`'s interior starts: asks the server for its list.
    void beginVisit(const json::JsonId& facilityId);
    // The visit ends (leaving, or the scene is gone): its answers are dropped.
    void endVisit();
    // The player signs out: the cached lists and the edits not sent yet go
    // with the session, and a save still on its way finishes unheard (nothing
    // queued behind it goes out under the next player's sign-in).
    void endSession();
    // Whether the shown interior may be edited now.
    bool editable() const { return m_visitFacility && m_visitHoldsServerList; }
    // Stores an accepted edit of the shown interior, then saves it; false
    // (nothing stored) while the visit may not edit.
    bool commitEdit(QList<InteriorModule> modules);
    // Applies `modules` as the answer to the current visit's load, as if it had
    // just come (benchmarks inject answers this way, without a server).
    void loadArrived(const QList<InteriorModule>& modules);
    // Whether an edit of `facilityId` waits for its save to be sent.
    bool isPending(const json::JsonId& facilityId) const { return m_pending.contains(facilityId); }

signals:
    // The shown interior's list is ready to draw, or was replaced by the
    // server's: the load answered (or failed, leaving the cached list), or a
    // save's answer replaced it.
    void shownListChanged();

private:
    void save(const json::JsonId& facilityId);
    void saveAnswered(const json::JsonId& facilityId, quint64 editsAtSend,
                      const std::optional<QList<InteriorModule>>& answer, const QString& failure);
    void loadAnswered(quint64 visit, const json::JsonId& facilityId, quint64 editsAtSend,
                      quint64 serverListsAtSend, const std::optional<QList<InteriorModule>>& answer,
                      const QString& failure);
    bool isShown(const json::JsonId& facilityId) const;
    void notice(const QString& text);

    ApiClient& m_api;
    BaseBuildState& m_state;

    quint64 m_visit = 0;   // grows at every visit's start and end
    quint64 m_session = 0; // grows when the player signs out
    std::optional<json::JsonId> m_visitFacility;
    bool m_visitHoldsServerList = false;
    bool m_visitLoadAnswered = false; // answered, but a save of the building was newer

    QHash<json::JsonId, quint64> m_edits;       // edits stored per building
    QHash<json::JsonId, quint64> m_serverLists; // server lists stored per building
    std::optional<json::JsonId> m_inFlight;     // the building whose save is on its way
    QList<json::JsonId> m_pending;              // edited meanwhile, oldest first
};

// The interior records of a server answer, normalised: a record without a
// text type or integer x and z is dropped; a level below 1 reads as 1.
QList<InteriorModule> fromProtocol(const QList<velmora::InteriorModule>& records);
// The records a save sends (the ids stay here).
QList<velmora::InteriorModule> toProtocol(const QList<InteriorModule>& modules);

} // namespace velmora::base
