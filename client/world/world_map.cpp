/*
 * Fetches the star system from the server, stores it in the session and rebuilds the map tab from
 * that record. A load number travels with each request and retry, and a generation number with
 * each market request, so an answer can tell whether it still belongs to the current load or
 * scene. A failed system request schedules the next attempt with a growing delay. A successful one
 * leads to a fresh QML tab, a scene built in the system view, the hooks of other parts and finally
 * the market request.
 */
#include "world_map.h"

#include "account_flow.h"
#include "api_client.h"
#include "world_view_item.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <utility>

namespace velmora::world {

namespace {

// An answer without id and rings is the server saying it has no system.
bool isNoSystem(const StarSystem& system)
{
    // Rings without an id still count as a system: the map is built, but renderMapTab then skips
    // the market request.
    return !system.id && system.rings.isEmpty();
}

} // namespace

int starSystemRetryDelayMs(int failedAttempts)
{
    constexpr int firstMs = 1000;
    constexpr int longestMs = 30000;
    int delay = firstMs;
    // Failures 1, 2 and 5 give 1000, 2000 and 16000 ms; the sixth reaches 32000, which the final
    // min cuts to 30000. The loop stops once the limit is passed, so a large count cannot overflow
    // the int.
    for (int i = 1; i < failedAttempts && delay < longestMs; ++i) {
        delay *= 2;
    }
    return std::min(delay, longestMs);
}

WorldMap::WorldMap(ApiClient& api, SessionState& session, SurfaceState& surface, ResourceOpener opener,
                   QQmlEngine& engine, std::function<QQuickItem*()> mapArea, QObject* parent)
    : QObject(parent), m_api(api), m_session(session), m_engine(engine), m_mapArea(std::move(mapArea)),
      m_view(std::move(opener), surface)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        // The attempt is moved out before it runs, so scheduling or stopping from inside it cannot
        // destroy the function being executed.
        if (auto attempt = std::exchange(m_retryAttempt, nullptr)) {
            attempt();
        }
    });
    scheduleRetry = [this](int delayMs, std::function<void()> attempt) {
        m_retryAttempt = std::move(attempt);
        m_retryTimer.start(delayMs);
    };
}

WorldMap::~WorldMap()
{
    // The tab's canvas holds pointers to m_view and m_renderers, so it goes while both still
    // exist. The QPointer is null if the layout already deleted the tab.
    delete m_tab.data();
    m_view.teardownScene();
}

void WorldMap::loadStarSystem()
{
    stopStarSystemLoad();
    requestStarSystem(m_load);
}

void WorldMap::stopStarSystemLoad()
{
    // Requests under way are not cancelled; the new number makes their answers and any retry still
    // held by a replaced scheduleRetry return early.
    ++m_load;
    m_failedAttempts = 0;
    m_retryPending = false;
    m_retryTimer.stop();
    m_retryAttempt = nullptr;
}

void WorldMap::requestStarSystem(int load)
{
    m_api.getSystem(JsonId::fromNumber(sharedSystemId))
        .then(this,
              [this, load](const StarSystem& system) {
                  if (load != m_load) {
                      return;
                  }
                  // An answer without a system is not a failure: it clears the record, draws the
                  // tab without a scene and starts no retry.
                  m_session.currentSystem =
                      isNoSystem(system) ? std::nullopt : std::optional<StarSystem>(system);
                  renderMapTab();
              })
        .onFailed(this, [this, load] {
            // The map stays empty, without a word, and asks again later (a
            // server that restarts, a network that comes back); the other
            // panels of the game screen work meanwhile.
            if (load != m_load) {
                return;
            }
            // Set before scheduling, because a replaced scheduleRetry may run the attempt at once,
            // which clears the flag again.
            m_retryPending = true;
            callIfSet(scheduleRetry, starSystemRetryDelayMs(++m_failedAttempts), [this, load] {
                if (load != m_load) {
                    return;
                }
                m_retryPending = false;
                requestStarSystem(load);
            });
        });
}

void WorldMap::renderMapTab()
{
    QQuickItem* area = m_mapArea ? m_mapArea() : nullptr;
    m_view.teardownScene();
    // Raised even when no tab follows, so a market answer for the torn-down scene cannot draw into
    // a later one.
    ++m_generation;
    delete m_tab.data();
    if (!area) {
        return;
    }
    QQmlComponent component(&m_engine,
                            QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/World/MapTab.qml")));
    const bool loaded = m_session.currentSystem.has_value();
    QObject* created = component.createWithInitialProperties({{QStringLiteral("systemLoaded"), loaded}});
    auto* tab = qobject_cast<QQuickItem*>(created);
    if (!tab) {
        qWarning("map tab could not be built: %s", qPrintable(component.errorString().simplified()));
        delete created;
        return;
    }
    // The QObject parent gives the area ownership of the tab; the parent item makes it appear
    // there.
    tab->setParent(area);
    tab->setParentItem(area);
    m_tab = tab;
    if (!loaded) {
        return;
    }

    WorldView* canvas = viewItem();
    const QSize windowSize = area->window() ? area->window()->size() : QSize();
    const qreal ratio = area->window() ? area->window()->effectiveDevicePixelRatio() : 1.0;
    m_view.buildSystemScene(*m_session.currentSystem, area->size(), windowSize, ratio);
    if (canvas) {
        // The slot has to be in place for the frame setSystemView requests: without a renderer,
        // the canvas returns without continuing its loop.
        canvas->setRendererSlot(&m_renderers);
        canvas->setSystemView(&m_view);
    }
    // What other parts draw over the new scene (a new game screen brings new
    // overlays, so their contents are drawn again).
    callIfSet(sceneHooks.drawAdminOverlay);
    callIfSet(sceneHooks.renderTutorial);
    callIfSet(sceneHooks.drawInteriorPanel);
    callIfSet(sceneHooks.hidePlanetPanel);

    if (!m_session.currentSystem->id) {
        emit marketLoaded(false);
        return;
    }
    const int generation = m_generation;
    m_api.getSystemMarket(*m_session.currentSystem->id)
        .then(this,
              [this, generation](const std::optional<GalacticMarket>& market) {
                  if (!market) {
                      emit marketLoaded(false);
                      return;
                  }
                  // After a rebuild only the record is kept.
                  if (generation != m_generation) {
                      m_view.objects().galacticMarket = *market;
                  } else {
                      m_view.showGalacticMarket(*market);
                  }
                  emit marketLoaded(true);
              })
        .onFailed(this, [this] { emit marketLoaded(false); });
}

WorldView* WorldMap::viewItem() const
{
    return m_tab ? m_tab->findChild<WorldView*>(QStringLiteral("solar-canvas")) : nullptr;
}

bool WorldMap::planetObjectExists(const JsonId& planetId) const
{
    for (const PlanetObject& planet : m_view.objects().planetObjects) {
        if (planet.planet.id && *planet.planet.id == planetId) {
            return true;
        }
    }
    return false;
}

void installWorldPort(AccountFlow& flow, WorldMap& map)
{
    flow.world.loadStarSystem = [&map] { map.loadStarSystem(); };
    flow.world.stopStarSystemLoad = [&map] { map.stopStarSystemLoad(); };
    flow.world.planetObjectExists = [&map](const JsonId& id) { return map.planetObjectExists(id); };
    // The map's own share of surface mode until the surface part takes these entries over.
    flow.world.enterSurfaceMode = [&map](const PlanetRecord& planet) { map.view().focusPlanet(planet); };
    flow.world.exitSurfaceMode = [&map] { map.view().showOverview(); };
    // A planet click goes through the port, whichever part serves it.
    map.view().enterSurfaceMode = [&flow](const PlanetRecord& planet) {
        // The entry is looked up at each click, so a later replacement takes effect without
        // installing the port again.
        callIfSet(flow.world.enterSurfaceMode, planet);
    };
}

} // namespace velmora::world
