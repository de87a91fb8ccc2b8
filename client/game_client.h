#pragma once

#include "account_flow.h"
#include "admin_gizmo.h"
#include "admin_overlay.h"
#include "api_client.h"
#include "base_build_mode.h"
#include "base_build_panel.h"
#include "base_build_state.h"
#include "credential_store.h"
#include "drone_bench.h"
#include "game_notice.h"
#include "hud_frame.h"
#include "localizer.h"
#include "market_loader.h"
#include "model_templates.h"
#include "planet_looks.h"
#include "realtime_channel.h"
#include "shared_state.h"
#include "surface_mode.h"
#include "transport_routes.h"
#include "tutorial.h"
#include "world_map.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmora {

// What the host (or a test) hands the client: where the game server is, how
// resources are read and where the access token is kept.
struct GameClientSetup
{
    QString apiBase;        // the REST base, e.g. "http://127.0.0.1:8787/api"
    QString realtimeOrigin; // the realtime server's origin
    world::ResourceOpener openResource;
    std::unique_ptr<CredentialStore> credentials;
    // Where the model calibration is kept (the per-user settings when empty).
    std::unique_ptr<surface::CalibrationStore> calibrationStore;
    // The language of this run, over the stored choice and without replacing it.
    std::optional<QString> locale;
    // Removes the stored token at start instead of signing in with it.
    bool forgetStoredToken = false;
    // A read of the stored token that the host started early, through
    // `credentials`, while it made the window: start() takes its answer
    // instead of reading again.
    std::optional<QFuture<std::optional<QString>>> storedTokenRead;
    // How long start() waits for the stored token before it shows the
    // sign-in screen without it.
    std::chrono::milliseconds storedTokenWait{5000};
    // Where the 3D view keeps its compiled programs between runs; when empty
    // it compiles them in every run.
    QString programCacheDirectory;
};

// The client assembled: the shared records, the services and every module,
// with their ports and hooks wired in one place. The host keeps the window,
// fonts and failure lines; tests build the same client with their doubles.
class GameClient : public QObject
{
    Q_OBJECT

public:
    GameClient(QQmlEngine& engine, QQuickWindow& window, GameClientSetup setup, QObject* parent = nullptr);
    // Tears the modules down in the reverse order of their making.
    ~GameClient() override;

    // Puts the client's screens into `appItem` and the HUD and notice layers
    // over the whole window. False, with the reason in `error`, when a view
    // could not be built.
    bool attach(QQuickItem* appItem, QString* error = nullptr);
    // Reads the stored token (or waits for the read the host started), then
    // starts the account flow; or, when asked
    // to forget it, has it removed and starts at the sign-in screen. A read
    // that takes longer than the setup's wait is given up: the sign-in
    // screen shows, and its late answer changes nothing. The 3D
    // renderer is made and warmed up after the first screen has been drawn.
    void start();

    // The records and modules, for the host's hooks and for tests.
    SessionState& session() { return m_session; }
    SurfaceState& surface() { return m_surface; }
    AdminState& admin() { return m_admin; }
    CredentialStore& credentials() { return *m_credentials; }
    ApiClient& api() { return *m_api; }
    Localizer& localizer() { return m_localizer; }
    RealtimeChannel& realtime() { return m_realtime; }
    AccountFlow& flow() { return m_flow; }
    world::WorldMap& map() { return m_map; }
    HudFrame& hud() { return m_hud; }
    GameNotice& notice() { return m_notice; }
    Tutorial& tutorial() { return m_tutorial; }
    MarketLoader& market() { return m_market; }
    surface::SurfaceMode& surfaceMode() { return m_surfaceMode; }
    surface::TransportRoutes& routes() { return m_routes; }
    base::BaseBuildMode& baseBuild() { return m_baseBuild; }
    base::BaseBuildPanel& baseBuildPanel() { return m_baseBuildPanel; }
    surface::CalibrationRecords& calibration() { return m_calibration; }
    surface::CalibrationStore& calibrationStore() { return *m_calibrationStore; }
    dronebench::DroneBench& droneBench() { return m_droneBench; }
    // Opens the drone calibration bench over the whole window (the admin
    // overlay's "Calibration" button).
    void openDroneBench() { m_droneBench.openDroneBench(); }
    surface::ModelTemplates& models() { return *m_models; }
    admin::AdminOverlay& adminOverlay() { return m_adminOverlay; }
    // What the surface lends to the administration tools.
    const surface::SurfaceHooks& surfaceHooks() const { return m_surfaceHooks; }
    // The client's root view inside the app item, once attached.
    QQuickItem* rootItem() const;

private:
    // Connects every module's ports and hooks.
    void wireModules();
    // Starts the account flow once the stored token is known, then readies the renderer.
    void startFlow();

    QQmlEngine& m_engine;
    QQuickWindow& m_window;
    QPointer<QQuickItem> m_appItem;
    bool m_forgetStoredToken = false;
    std::optional<QFuture<std::optional<QString>>> m_storedTokenRead;
    std::chrono::milliseconds m_storedTokenWait;

    // Shared records first: every module below refers to them. The
    // calibration records are read once, before any scene exists, from the
    // store that later keeps the administrators' changes.
    SessionState m_session;
    SurfaceState m_surface;
    AdminState m_admin;
    base::BaseBuildState m_baseBuildState;
    std::unique_ptr<surface::CalibrationStore> m_calibrationStore; // where tuned records are kept
    surface::CalibrationRecords m_calibration;

    // Services. The credential store and the API client are held by pointer
    // so that they can go first at teardown (see the destructor).
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<ApiClient> m_api;
    Localizer m_localizer;
    RealtimeChannel m_realtime;

    // Modules.
    AccountFlow m_flow;
    world::WorldMap m_map;
    HudFrame m_hud;
    GameNotice m_notice;
    Tutorial m_tutorial;
    MarketLoader m_market;
    std::unique_ptr<surface::ModelTemplates> m_models;
    surface::SurfaceMode m_surfaceMode;
    surface::TransportRoutes m_routes;
    surface::SurfaceHooks m_surfaceHooks; // registered once, at start
    base::BaseBuildMode m_baseBuild;
    base::BaseBuildPanel m_baseBuildPanel;
    admin::AdminOverlay m_adminOverlay;
    admin::AdminGizmo m_gizmo;
    dronebench::DroneBench m_droneBench;

    // The views made by attach, removed before the modules they show.
    std::unique_ptr<QObject> m_clientRoot;
    std::unique_ptr<QObject> m_hudLayer;
    std::unique_ptr<QObject> m_noticeLayer;
};

} // namespace velmora
