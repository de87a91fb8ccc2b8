#include "interior_store.h"

#include "api_client.h"
#include "api_error.h"

namespace velmora::base {

QList<InteriorModule> fromProtocol(const QList<velmora::InteriorModule>& records)
{
    QList<InteriorModule> modules;
    modules.reserve(records.size());
    for (const velmora::InteriorModule& record : records) {
        // Without a type and a cell no rule can place the record: it is
        // dropped, so that it can never be sent back.
        if (!record.moduleType || !record.x || !record.z) {
            continue;
        }
        InteriorModule module;
        module.id = record.id ? record.id->toText() : QString();
        module.moduleType = *record.moduleType;
        module.x = *record.x;
        module.z = *record.z;
        module.level = record.level && *record.level >= 1 ? *record.level : 1;
        module.direction = record.direction;
        modules.append(std::move(module));
    }
    return modules;
}

QList<velmora::InteriorModule> toProtocol(const QList<InteriorModule>& modules)
{
    QList<velmora::InteriorModule> records;
    records.reserve(modules.size());
    for (const InteriorModule& module : modules) {
        records.append({std::nullopt, module.moduleType, module.x, module.z, module.level, module.direction});
    }
    return records;
}

InteriorStore::InteriorStore(ApiClient& api, BaseBuildState& state, QObject* parent)
    : QObject(parent), m_api(api), m_state(state)
{}

bool InteriorStore::isShown(const json::JsonId& facilityId) const
{
    return m_state.active && m_state.facilityId && *m_state.facilityId == facilityId && m_visitFacility &&
           *m_visitFacility == facilityId;
}

void InteriorStore::notice(const QString& text)
{
    if (showGameNotice) {
        showGameNotice(text, QStringLiteral("info"));
    }
}

void InteriorStore::beginVisit(const json::JsonId& facilityId)
{
    const quint64 visit = ++m_visit;
    m_visitFacility = facilityId;
    m_visitHoldsServerList = false;
    m_visitLoadAnswered = false;
    const quint64 edits = m_edits.value(facilityId);
    const quint64 serverLists = m_serverLists.value(facilityId);
    m_api.getInterior(facilityId)
        .then(this,
              [this, visit, facilityId, edits,
               serverLists](const std::optional<QList<velmora::InteriorModule>>& list) {
                  loadAnswered(visit, facilityId, edits, serverLists,
                               list ? std::optional(fromProtocol(*list)) : std::nullopt, QString());
              })
        .onFailed(this,
                  [this, visit, facilityId, edits, serverLists](const ApiError& error) {
                      loadAnswered(visit, facilityId, edits, serverLists, std::nullopt, error.message());
                  })
        .onFailed(this, [this, visit, facilityId, edits, serverLists] {
            loadAnswered(visit, facilityId, edits, serverLists, std::nullopt, QString());
        });
}

void InteriorStore::endVisit()
{
    ++m_visit;
    m_visitFacility.reset();
    m_visitHoldsServerList = false;
    m_visitLoadAnswered = false;
}

void InteriorStore::endSession()
{
    ++m_session;
    endVisit();
    m_pending.clear();
    m_edits.clear();
    m_serverLists.clear();
    m_inFlight.reset();
    m_state.modulesByFac.clear();
    m_state.saving = false;
}

void InteriorStore::loadAnswered(quint64 visit, const json::JsonId& facilityId, quint64 editsAtSend,
                                 quint64 serverListsAtSend,
                                 const std::optional<QList<InteriorModule>>& answer, const QString& failure)
{
    if (visit != m_visit || !isShown(facilityId)) {
        return; // that visit is over: not even the cache changes
    }
    if (!answer) {
        // An answer without a list is a failure too, never an empty interior.
        notice(failure.isEmpty() ? loadFailedNotice : failure);
        emit shownListChanged(); // the cached list of an earlier visit, if any
        return;
    }
    // A save of this building that is on its way, waits, or has answered since
    // the load went out knows a newer list than the load's.
    const bool saveIsNewer = (m_inFlight && *m_inFlight == facilityId) || m_pending.contains(facilityId) ||
                             m_edits.value(facilityId) != editsAtSend ||
                             m_serverLists.value(facilityId) != serverListsAtSend;
    if (saveIsNewer) {
        m_visitLoadAnswered = true;
        emit shownListChanged(); // the local list, with the edits on their way
        return;
    }
    m_state.modulesByFac.insert(facilityId, *answer);
    m_serverLists[facilityId] += 1;
    m_visitHoldsServerList = true;
    emit shownListChanged();
}

void InteriorStore::loadArrived(const QList<InteriorModule>& modules)
{
    if (m_visitFacility) {
        loadAnswered(m_visit, *m_visitFacility, m_edits.value(*m_visitFacility),
                     m_serverLists.value(*m_visitFacility), modules, QString());
    }
}

bool InteriorStore::commitEdit(QList<InteriorModule> modules)
{
    if (!editable() || !m_state.facilityId || *m_state.facilityId != *m_visitFacility) {
        return false;
    }
    const json::JsonId facilityId = *m_state.facilityId;
    m_state.modulesByFac.insert(facilityId, std::move(modules));
    m_edits[facilityId] += 1;
    if (m_state.saving) {
        if (!m_pending.contains(facilityId)) {
            m_pending.append(facilityId);
        }
        return true;
    }
    save(facilityId);
    return true;
}

void InteriorStore::save(const json::JsonId& facilityId)
{
    if (m_state.saving) {
        return;
    }
    m_state.saving = true;
    m_inFlight = facilityId;
    const quint64 edits = m_edits.value(facilityId);
    const quint64 session = m_session;
    m_api.saveInterior(facilityId, toProtocol(m_state.modulesByFac.value(facilityId)))
        .then(this,
              [this, session, facilityId, edits](const std::optional<QList<velmora::InteriorModule>>& list) {
                  if (session == m_session) {
                      saveAnswered(facilityId, edits,
                                   list ? std::optional(fromProtocol(*list)) : std::nullopt, QString());
                  }
              })
        .onFailed(this,
                  [this, session, facilityId, edits](const ApiError& error) {
                      if (session == m_session) {
                          saveAnswered(facilityId, edits, std::nullopt, error.message());
                      }
                  })
        .onFailed(this, [this, session, facilityId, edits] {
            if (session == m_session) {
                saveAnswered(facilityId, edits, std::nullopt, QString());
            }
        });
}

void InteriorStore::saveAnswered(const json::JsonId& facilityId, quint64 editsAtSend,
                                 const std::optional<QList<InteriorModule>>& answer, const QString& failure)
{
    m_state.saving = false;
    m_inFlight.reset();
    const bool shown = isShown(facilityId);
    if (answer) {
        // A list edited since the send is newer than the answer: it stays, and
        // goes out with the building's pending save.
        if (m_edits.value(facilityId) == editsAtSend) {
            m_state.modulesByFac.insert(facilityId, *answer);
            m_serverLists[facilityId] += 1;
            if (shown) {
                m_visitHoldsServerList = true;
                emit shownListChanged();
            }
        }
    } else {
        notice(failure.isEmpty() ? saveFailedNotice : failure);
        // The visit's load answered while this save was newer: the interior it
        // shows has been read from the server in this visit, plus the edit
        // that stays.
        if (shown && m_visitLoadAnswered && !m_pending.contains(facilityId)) {
            m_visitHoldsServerList = true;
        }
    }
    if (!m_pending.isEmpty()) {
        save(m_pending.takeFirst());
    }
}

} // namespace velmora::base
