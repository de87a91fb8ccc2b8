#pragma once

#include "calibration.h"
#include "extractor_markers.h"
#include "hotspots.h"
#include "model_templates.h"
#include "ports.h"
#include "shared_state.h"
#include "surface_objects.h"

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace velmora {
class ApiClient;
class RealtimeChannel;
namespace world {
class SystemView;
struct PlanetObject;
} // namespace world
} // namespace velmora

namespace velmora::surface {

// What surface mode asks of the parts that come after it; an empty entry is skipped.
struct SurfaceModeHooks
{
    // Route lines and drones of the rebuild (after the markers).
    std::function<void(const world::PlanetObject&)> buildRoutes;
    // The route tool's click on the nearest facility hit.
    std::function<void(const engine::Intersection&)> routeClick;
    // The base builder: whether an interior is open, leaving it (camera and
    // surface left as they are), opening the interior of a mining building.
    std::function<bool()> interiorOpen;
    std::function<void()> leaveInterior;
    std::function<void(const JsonId& facilityId)> openInterior;
    // The admin tools: the gizmo's re-attachment, letting go of what it holds
    // before the surface's objects go, and a facility pick that wins over
    // every tool (true when it took the click).
    std::function<void()> reattachGizmo;
    std::function<void()> releaseGizmo;
    std::function<bool(const engine::Intersection&)> adminFacilityPick;
};

// A wall clock in milliseconds for the preview's pulse (tests set their own).
using MillisecondClock = std::function<double()>;

// What the surface lends to the administration tools: its rebuild, its model
// templates, and the economy refresh that follows a player reset.
struct SurfaceHooks
{
    std::function<void(const world::PlanetObject&)> rebuildSurfaceMarkers;
    std::function<QFuture<engine::ObjectPtr>(const QString& key)> ensureSurfaceModelTemplate;
    std::function<QFuture<void>()> refreshEconomy;
};

// Surface mode on one planet of the map: entering and leaving, the surface
// refresh and rebuild, the placement preview, placement, deletion and the
// clicks of surface mode. Late answers never reach a planet or scene they
// were not asked for.
class SurfaceMode : public QObject
{
    Q_OBJECT

public:
    SurfaceMode(ApiClient& api, RealtimeChannel& realtime, SessionState& session, SurfaceState& surface,
                world::SystemView& view, HudPort& hud, const CalibrationRecords& calibration,
                ModelTemplates& models, QObject* parent = nullptr);
    ~SurfaceMode() override;

    SurfaceModeHooks hooks;

    // How surface mode was asked for.
    enum class Entry { PlanetClick, HudButton };
    // Shows the surface of `planet` (a click on it, or the HUD's button for
    // `selectedPlanet`).
    void enterSurfaceMode(const PlanetRecord& planet, Entry entry = Entry::PlanetClick);
    // Back to the star-system overview.
    void exitSurfaceMode();
    // Reloads the planet's facilities, routes, statistics and research, then rebuilds.
    void refreshSurface(const PlanetRecord& planet);
    // Rebuilds every surface object of `planet` from the loaded facilities and routes.
    void rebuildSurfaceMarkers(const world::PlanetObject& planet);
    // Removes every surface object from the scene.
    void clearSurfaceObjects();
    // The scene is going: drop its objects and what they stood for.
    void dropScene();

    // The preview: made once from the cached extractor (never loads), moved
    // each frame, hidden when not needed.
    engine::Object3D* ensureGhost(const world::PlanetObject& planet);
    void updateGhost(const world::PlanetObject& planet);
    void hideGhost();

    // The surface's share of a frame.
    void frameStep(double elapsed);
    // A click in surface mode; false when the map should go on with it.
    bool handleSurfaceClick(const engine::Raycaster& ray);

    SurfaceObjects& objects() { return m_objects; }
    HotspotTextures& hotspotTextures() { return m_hotspotTextures; }
    void setClock(MillisecondClock clock) { m_clock = std::move(clock); }
    // The lightning's random numbers (tests seed their own).
    void setLampRandom(RandomSource random) { m_lamps = LampAnimator(std::move(random)); }
    // The pointer in normalised device coordinates (the map keeps it).
    void setPointerSource(std::function<engine::vec2()> pointer) { m_pointer = std::move(pointer); }
    // Grows at every entry, exit and scene teardown: an answer that comes
    // back to another generation belongs to a surface no longer shown.
    quint64 entryGeneration() const { return m_entry; }
    // Counts finished rebuilds that added objects (tests, benchmarks).
    int rebuildsApplied() const { return m_rebuildsApplied; }

signals:
    // A rebuild finished and its objects are in the scene.
    void rebuilt();
    // A refresh's answers were applied.
    void refreshed();

private:
    void place();
    void demolish(const JsonId& facilityId);
    void showNotice(const QString& text, const QString& kind = QStringLiteral("info"));
    void releaseObject(engine::Object3D& object);
    void loadWarehouse(quint64 entry);

    ApiClient& m_api;
    RealtimeChannel& m_realtime;
    SessionState& m_session;
    SurfaceState& m_surface;
    world::SystemView& m_view;
    HudPort& m_hud;
    const CalibrationRecords& m_calibration;
    ModelTemplates& m_models;
    SurfaceObjects m_objects;
    HotspotTextures m_hotspotTextures;
    LampAnimator m_lamps;
    engine::Raycaster m_ghostRaycaster;
    std::vector<engine::MaterialPtr> m_ghostMaterials; // the preview's own materials
    MillisecondClock m_clock;
    std::function<engine::vec2()> m_pointer;

    // Grows at every entry, exit and scene teardown: answers of an older
    // surface are dropped.
    quint64 m_entry = 0;
    quint64 m_lastRefresh = 0; // the newest refresh asked for
    quint64 m_lastRebuild = 0; // the newest rebuild started
    int m_rebuildsApplied = 0;
    bool m_placing = false;     // a placement request is on its way
    QSet<JsonId> m_demolishing; // deletions on their way
};

} // namespace velmora::surface
