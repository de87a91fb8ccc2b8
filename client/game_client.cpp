#include "game_client.h"

#include "admin_install.h"
#include "base_build_install.h"
#include "find_named.h"
#include "hud_port.h"
#include "program_files.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace velmora {

namespace {

const QString importRoot = QStringLiteral("qrc:/qt-project.org/imports/Velmora/");

// Builds one view of `file` with `properties` under `parent` at `z`.
std::unique_ptr<QObject> makeView(QQmlEngine& engine, const QString& file, const QVariantMap& properties,
                                  QQuickItem* parent, qreal z, QString* error)
{
    QQmlComponent component(&engine, QUrl(importRoot + file));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        if (error) {
            *error = component.errorString().simplified();
        }
        return nullptr;
    }
    item->setParentItem(parent);
    item->setZ(z);
    return made;
}

} // namespace

namespace {

std::unique_ptr<surface::CalibrationStore>
calibrationStoreOr(std::unique_ptr<surface::CalibrationStore> store)
{
    if (!store) {
        store = std::make_unique<surface::SettingsCalibrationStore>();
    }
    return store;
}

} // namespace

GameClient::GameClient(QQmlEngine& engine, QQuickWindow& window, GameClientSetup setup, QObject* parent)
    : QObject(parent), m_engine(engine), m_window(window), m_forgetStoredToken(setup.forgetStoredToken),
      m_storedTokenRead(std::move(setup.storedTokenRead)), m_storedTokenWait(setup.storedTokenWait),
      m_calibrationStore(calibrationStoreOr(std::move(setup.calibrationStore))),
      m_calibration(surface::loadCalibrationAtStart(*m_calibrationStore)),
      m_credentials(setup.credentials ? std::move(setup.credentials)
                                      : std::make_unique<MemoryCredentialStore>()),
      m_api(std::make_unique<ApiClient>(setup.apiBase, *m_credentials)), m_realtime(setup.realtimeOrigin),
      m_flow(*m_api, m_localizer, m_realtime, m_session, m_surface),
      m_map(*m_api, m_session, m_surface, setup.openResource, engine,
            [this] { return findNamed(m_appItem, QStringLiteral("tab-map")); }),
      m_tutorial(m_surface),
      m_market(*m_api, m_hud, [this] { return m_map.view().objects().galacticMarket; }),
      m_models(std::make_unique<surface::ModelTemplates>(setup.openResource)),
      m_surfaceMode(*m_api, m_realtime, m_session, m_surface, m_map.view(), m_flow.hud, m_calibration,
                    *m_models),
      m_routes(*m_api, m_surfaceMode, m_map.view(), m_surface, m_flow.hud, m_calibration, *m_models, m_admin),
      m_baseBuild(*m_api, m_surface, m_map.view(), m_flow.hud, m_baseBuildState),
      m_baseBuildPanel(m_baseBuildState),
      m_adminOverlay(m_admin, m_session, *m_api, m_calibration, m_calibrationStore.get(), admin::defaultAdminUser()),
      m_gizmo(m_map.view(), m_surfaceMode, m_surface, m_admin, m_session, m_calibration, *m_calibrationStore),
      m_droneBench(m_calibration.drone)
{
    if (setup.locale) {
        m_localizer.useForThisRun(*setup.locale);
    }
    m_hud.setWindow(&window);
    if (!setup.programCacheDirectory.isEmpty()) {
        m_map.renderers().setProgramStore(world::programFiles(setup.programCacheDirectory));
    }
    wireModules();
}

GameClient::~GameClient()
{
    // The bench's view goes before the map and the surface it draws from.
    m_droneBench.close();
    // The HUD goes before the account flow: late answers must not reach it.
    m_adminOverlay.ports = {};
    m_map.sceneHooks.drawAdminOverlay = nullptr;
    m_flow.hud = {};
    m_flow.world = {};
    // The map's scene goes while surface mode, which keeps objects in it,
    // still exists; after that the view calls into no module.
    world::SystemView& view = m_map.view();
    view.teardownScene();
    base::uninstallBaseBuild(m_map, m_surfaceMode.hooks);
    view.enterSurfaceMode = nullptr;
    view.handleSurfaceClick = nullptr;
    view.surfaceFrameStep = nullptr;
    view.updateDrones = nullptr;
    view.sceneTornDown = nullptr;
    view.reattachGizmo = nullptr;
    m_surfaceMode.hooks.reattachGizmo = nullptr;
    m_surfaceMode.hooks.releaseGizmo = nullptr;
    m_surfaceMode.hooks.adminFacilityPick = nullptr;
    view.openGalacticMarket = nullptr;
    // Requests still in flight are cancelled while the objects their answers
    // were meant for still exist (Qt aborts when a continuation's context
    // object is gone first): the keychain jobs, then the network.
    m_credentials.reset();
    m_api.reset();
    // The views before the modules they show.
    m_noticeLayer.reset();
    m_hudLayer.reset();
    m_clientRoot.reset();
}

void GameClient::wireModules()
{
    // The account flow reaches the HUD and the world only through its ports.
    connectHudPort(m_flow.hud, m_hud);
    // The HUD goes at sign-out: so do the interiors' cached lists and queued saves.
    m_flow.hud.removeHud = [this, removeHud = m_flow.hud.removeHud] {
        m_baseBuild.store().endSession();
        // Signing out ends the admin tools too: state back to its start, late reset answers dropped.
        m_adminOverlay.endSession();
        callIfSet(removeHud);
    };
    m_flow.hud.renderTutorial = [this] { m_tutorial.renderTutorial(); };
    m_flow.hud.showGameNotice = [this](const QString& text, const QString& kind) {
        m_notice.showGameNotice(text, kind);
    };
    world::installWorldPort(m_flow, m_map);

    // Surface mode takes over the world's surface entries: a planet click, the
    // HUD's buttons, refreshes, and its share of every frame, click and teardown.
    world::SystemView& view = m_map.view();
    view.enterSurfaceMode = [this](const PlanetRecord& planet) {
        m_surfaceMode.enterSurfaceMode(planet, surface::SurfaceMode::Entry::PlanetClick);
    };
    m_flow.world.enterSurfaceMode = [this](const PlanetRecord& planet) {
        m_surfaceMode.enterSurfaceMode(planet, surface::SurfaceMode::Entry::HudButton);
    };
    m_flow.world.exitSurfaceMode = [this] { m_surfaceMode.exitSurfaceMode(); };
    m_flow.world.refreshSurface = [this](const PlanetRecord& planet) {
        m_surfaceMode.refreshSurface(planet);
    };
    m_flow.world.ensureSurfaceModelTemplate = [this](const QString& key) {
        m_models->ensureSurfaceModelTemplate(key);
    };
    view.handleSurfaceClick = [this](const engine::Raycaster& ray) {
        return m_surfaceMode.handleSurfaceClick(ray);
    };
    view.surfaceFrameStep = [this](double elapsed) { m_surfaceMode.frameStep(elapsed); };
    // Routes: the rebuild's lines and drones, the route tool, the drones' flight.
    m_routes.install();
    view.updateDrones = [this](double t) { m_routes.updateDrones(t); };
    view.sceneTornDown = [this] { m_surfaceMode.dropScene(); };
    m_surfaceHooks.rebuildSurfaceMarkers = [this](const world::PlanetObject& planet) {
        m_surfaceMode.rebuildSurfaceMarkers(planet);
    };
    m_surfaceHooks.ensureSurfaceModelTemplate = [this](const QString& key) {
        return m_models->ensureSurfaceModelTemplate(key);
    };
    m_surfaceHooks.refreshEconomy = [this] { return m_flow.refreshEconomy(); };
    connectSurfaceHud(m_flow.hud, m_hud, m_surface, [this] {
        const auto& interiorOpen = m_surfaceMode.hooks.interiorOpen;
        return interiorOpen && interiorOpen();
    });

    // The base builder: opened from a mining building of the surface, it takes
    // the map's clicks while open and draws its panel into the game screen.
    base::installBaseBuild(m_baseBuild, m_baseBuildPanel, m_map, m_surfaceMode.hooks,
                           [this](const PlanetRecord& planet) { m_surfaceMode.refreshSurface(planet); });
    m_baseBuildPanel.setOverlay([this] { return findNamed(m_appItem, QStringLiteral("base-build-overlay")); },
                                &m_engine);

    // The admin tools: the overlay over the game screen, drawn after each scene build.
    admin::installAdmin(m_adminOverlay,
                        {m_flow, m_map, m_surfaceMode, m_surfaceHooks, m_surface,
                         [this] { return findNamed(m_appItem, QStringLiteral("admin-overlay")); }});
    m_adminOverlay.setEngine(&m_engine);

    // The admin tools' gizmo: re-attached after each rebuild and switch of
    // mode, let go before the surface's objects go, and first on a click on a
    // mining building while it is on; the overlay sets it up, points it and
    // shows what it writes.
    m_gizmo.install();
    m_adminOverlay.ports.gizmoSetup = [this] { m_gizmo.setUp(); };
    m_adminOverlay.ports.gizmoAttach = [this] { m_gizmo.attach(); };
    m_gizmo.tuningWritten = [this] { m_adminOverlay.calibrationWritten(); };
    m_gizmo.antennaWritten = [this] { m_adminOverlay.calibrationWritten(); };
    m_gizmo.targetChosen = [this] {
        if (m_admin.menuOpen) {
            m_adminOverlay.draw();
        }
    };
    // The market panel: loaded once the scene's market is known (or drawn
    // empty without one), reloaded and toggled by a click on the marker.
    connect(&m_map, &world::WorldMap::marketLoaded, &m_market, [this](bool found) {
        if (found) {
            m_market.loadGalacticMarket();
        } else {
            m_market.renderEmptyMarket();
        }
    });
    view.openGalacticMarket = [this] { m_market.openGalacticMarket(); };

    // What the map draws over a freshly built scene.
    m_map.sceneHooks.renderTutorial = [this] { callIfSet(m_flow.hud.renderTutorial); };

    // "?" in the top bar opens the tutorial card in the game screen's overlay.
    m_tutorial.setOverlay([this] { return findNamed(m_appItem, QStringLiteral("tutorial-overlay")); },
                          &m_engine);
    connect(&m_hud, &HudFrame::tutorialRequested, &m_tutorial, &Tutorial::openTutorial);
    keepTutorialClearOfHud(m_hud, m_tutorial);

    // The top bar's dot follows the realtime link.
    m_hud.link()->follow(m_realtime);

    // The empire panel follows the channel's presence and activity while it
    // is open, asks it for the members and the server for invitation codes.
    EmpirePorts empire;
    empire.onMemberPresence = [this](RealtimeChannel::PresenceListener listener) {
        return m_realtime.onMemberPresence(std::move(listener));
    };
    empire.onPlayerActivity = [this](RealtimeChannel::ActivityListener listener) {
        return m_realtime.onPlayerActivity(std::move(listener));
    };
    empire.requestState = [this] { return m_realtime.requestState(); };
    empire.createInvite = [this] { return m_api->createInvite(); };
    installEmpirePanel(m_hud, std::move(empire));

    // The drone calibration bench: the surface's templates and rebuild, the
    // calibration store, over the whole window with the map's renderer.
    dronebench::DroneBenchPorts bench;
    bench.ensureSurfaceModelTemplate = [this](const QString& key) {
        return m_surfaceHooks.ensureSurfaceModelTemplate ? m_surfaceHooks.ensureSurfaceModelTemplate(key)
                                                         : QtFuture::makeReadyFuture(engine::ObjectPtr());
    };
    bench.saveDroneCalibration = [this](const surface::DroneCalibration& calibration) {
        surface::saveDroneCalibration(*m_calibrationStore, calibration);
    };
    bench.activePlanetObject = [this] { return m_map.view().activePlanetObject(); };
    bench.rebuildSurfaceMarkers = [this](const world::PlanetObject& planet) {
        callIfSet(m_surfaceHooks.rebuildSurfaceMarkers, planet);
    };
    bench.overlayHost = [this] { return m_window.contentItem(); };
    bench.devicePixelRatio = [this] { return m_window.effectiveDevicePixelRatio(); };
    dronebench::installDroneBench(m_droneBench, std::move(bench), m_engine, m_map.renderers());
    m_adminOverlay.ports.openDroneBench = [this] { openDroneBench(); };
}

bool GameClient::attach(QQuickItem* appItem, QString* error)
{
    m_appItem = appItem;
    m_clientRoot = makeView(m_engine, QStringLiteral("App/AppRoot.qml"),
                            {{QStringLiteral("flow"), QVariant::fromValue(&m_flow)}}, appItem, 0, error);
    if (!m_clientRoot) {
        return false;
    }
    // The HUD over the whole window while it is installed, and the game
    // notice above everything; both outside the app item so that the screens
    // never cover them.
    QQuickItem* windowRoot = m_window.contentItem();
    m_hudLayer = makeView(m_engine, QStringLiteral("Hud/HudLayer.qml"),
                          {{QStringLiteral("hud"), QVariant::fromValue(&m_hud)}}, windowRoot, 1, error);
    m_noticeLayer =
        makeView(m_engine, QStringLiteral("Hud/GameNoticeView.qml"),
                 {{QStringLiteral("notice"), QVariant::fromValue(&m_notice)}}, windowRoot, 2, error);
    return m_hudLayer && m_noticeLayer;
}

void GameClient::start()
{
    if (m_forgetStoredToken) {
        // Not awaited: a keychain that does not answer must not keep the
        // sign-in screen away. Its removal comes before any later write.
        m_api->clearToken();
        startFlow();
        return;
    }
    // A keychain that does not answer (a prompt left open, a service that
    // hangs) must not leave the window empty for good.
    auto started = std::make_shared<bool>(false);
    auto startOnce = [this, started] {
        if (!*started) {
            *started = true;
            startFlow();
        }
    };
    m_api->loadToken(std::exchange(m_storedTokenRead, std::nullopt))
        .then(&m_flow, startOnce)
        .onFailed(&m_flow, startOnce);
    QTimer::singleShot(m_storedTokenWait, &m_flow, [this, started, startOnce] {
        if (*started) {
            return;
        }
        qWarning().noquote() << "The keychain did not answer in time; starting without the stored sign-in";
        m_api->abandonTokenLoad();
        startOnce();
    });
}

void GameClient::startFlow()
{
    m_flow.startClient();
    // The 3D renderer gets ready while the player signs in, or while the
    // first requests of a stored sign-in are on their way. Its set-up holds
    // the UI thread for a while (shader compilation, long on a software
    // rasteriser), so it waits until the frame that shows the first screen.
    connect(
        &m_window, &QQuickWindow::frameSwapped, &m_map, [this] { m_map.prepareRenderer(&m_window); },
        Qt::SingleShotConnection);
    m_window.update();
}

QQuickItem* GameClient::rootItem() const
{
    return qobject_cast<QQuickItem*>(m_clientRoot.get());
}

} // namespace velmora
