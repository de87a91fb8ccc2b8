#pragma once

#include "planet_looks.h"
#include "shared_state.h"
#include "system_view.h"
#include "world_view_item.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <functional>
#include <memory>

class QQmlEngine;

namespace velmora {
class AccountFlow;
class ApiClient;
} // namespace velmora

namespace velmora::world {

class WorldView;

// The star system every player shares.
inline constexpr int sharedSystemId = 1;

// What the map asks of other parts once a scene is built; empty entries are skipped.
struct MapSceneHooks
{
    std::function<void()> drawAdminOverlay;
    std::function<void()> renderTutorial;
    std::function<void()> drawInteriorPanel;
    std::function<void()> hidePlanetPanel;
};

// The map tab of the game screen: asks the server for the shared system,
// puts the 3D view (or the "no system" line) into the layout's `tab-map` and
// keeps the scene logic.
class WorldMap : public QObject
{
    Q_OBJECT

public:
    // `mapArea` finds the current `tab-map` item (the layout is rebuilt at each game start).
    WorldMap(ApiClient& api, SessionState& session, SurfaceState& surface, ResourceOpener opener,
             QQmlEngine& engine, std::function<QQuickItem*()> mapArea, QObject* parent = nullptr);
    ~WorldMap() override;

    // Called after each scene build, in this order.
    MapSceneHooks sceneHooks;

    // Requests the shared system, stores it and draws the map. A failure
    // draws nothing and tries again later (1 s, doubling up to 30 s) until an
    // answer comes or the game screen ends; a new call starts over.
    void loadStarSystem();
    // The game screen ended: no more attempts, and a late answer changes nothing.
    void stopStarSystemLoad();

    // Calls `attempt` after `delayMs`; a timer of the map's own unless a test
    // puts its own clock here.
    std::function<void(int delayMs, std::function<void()> attempt)> scheduleRetry;
    // Rebuilds the map from the session's current system.
    void renderMapTab();
    // Whether a planet object with this id is on the map.
    bool planetObjectExists(const JsonId& planetId) const;

    SystemView& view() { return m_view; }
    // Readies the 3D renderer in `window` ahead of the first map (the
    // driver's set-up and the map's shaders then happen while the player
    // signs in or the system loads).
    void prepareRenderer(QQuickWindow* window) { m_renderers.prepare(window, buildOverviewSample()); }
    RendererSlot& renderers() { return m_renderers; }
    // True while a failed load waits for its next attempt.
    bool starSystemRetryPending() const { return m_retryPending; }
    // The map tab's root item, while shown.
    QQuickItem* tabItem() const { return m_tab; }
    WorldView* viewItem() const;

signals:
    // The market record arrived (or not) after a scene build.
    void marketLoaded(bool found);

private:
    // One request for the system, for the load numbered `load`.
    void requestStarSystem(int load);

    ApiClient& m_api;
    SessionState& m_session;
    QQmlEngine& m_engine;
    std::function<QQuickItem*()> m_mapArea;
    SystemView m_view;
    RendererSlot m_renderers;
    QPointer<QQuickItem> m_tab;
    int m_generation = 0; // grows at each build; late market answers check it
    // Grows at each load and at its stop; answers and retries of another load are dropped.
    int m_load = 0;
    int m_failedAttempts = 0; // of the current load
    bool m_retryPending = false;
    QTimer m_retryTimer;
    std::function<void()> m_retryAttempt; // what the map's own timer runs
};

// The wait before the next attempt after `failedAttempts` failures (1 or more):
// 1 s, doubling, at most 30 s.
int starSystemRetryDelayMs(int failedAttempts);

// Points the account flow's world entries at `map`.
void installWorldPort(AccountFlow& flow, WorldMap& map);

} // namespace velmora::world
