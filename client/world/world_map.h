#pragma once

#include "planet_looks.h"
#include "shared_state.h"
#include "system_view.h"
#include "world_view_item.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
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

    // Requests the shared system, stores it and draws the map; a failure draws nothing.
    void loadStarSystem();
    // Rebuilds the map from the session's current system.
    void renderMapTab();
    // Whether a planet object with this id is on the map.
    bool planetObjectExists(const JsonId& planetId) const;

    SystemView& view() { return m_view; }
    // Readies the 3D renderer in `window` ahead of the first map (the
    // driver's set-up then happens while the player signs in).
    void prepareRenderer(QQuickWindow* window) { m_renderers.prepare(window); }
    RendererSlot& renderers() { return m_renderers; }
    // The map tab's root item, while shown.
    QQuickItem* tabItem() const { return m_tab; }
    WorldView* viewItem() const;

signals:
    // The market record arrived (or not) after a scene build.
    void marketLoaded(bool found);

private:
    ApiClient& m_api;
    SessionState& m_session;
    QQmlEngine& m_engine;
    std::function<QQuickItem*()> m_mapArea;
    SystemView m_view;
    RendererSlot m_renderers;
    QPointer<QQuickItem> m_tab;
    int m_generation = 0; // grows at each build; late market answers check it
};

// Points the account flow's world entries at `map`.
void installWorldPort(AccountFlow& flow, WorldMap& map);

} // namespace velmora::world
