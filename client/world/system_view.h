#pragma once

#include "backdrop.h"
#include "engine/camera.h"
#include "engine/controls/orbit_controls.h"
#include "engine/controls/transform_gizmo.h"
#include "engine/light.h"
#include "engine/raycaster.h"
#include "engine/renderer.h"
#include "planet_looks.h"
#include "protocol_records.h"
#include "shared_state.h"

#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::world {

// Scene units per unit of a ring's radius.
inline constexpr double ringScale = 0.15;
// Closer than this to its goal, a camera flight ends.
inline constexpr float flightArrivalDistance = 0.08f;
inline constexpr float defaultLerpFactor = 0.06f;
// The first drawing size never goes below this.
inline constexpr int minimumDrawWidth = 900;
inline constexpr int minimumDrawHeight = 560;
// A press and release further apart than this (either axis) are a drag.
inline constexpr double dragThresholdPx = 4.0;

// A camera position and the point it looks at.
struct CameraPose
{
    engine::vec3 position{0.0f};
    engine::vec3 target{0.0f};
};

// The scene, its cameras, lights and the orbit control of one built map.
struct RenderContext
{
    std::shared_ptr<engine::Scene> scene;
    std::shared_ptr<engine::Scene> bgScene;
    std::shared_ptr<engine::PerspectiveCamera> bgCamera;
    std::shared_ptr<engine::PerspectiveCamera> camera;
    std::unique_ptr<engine::OrbitControls> controls;
    bool animRequested = false; // the frame loop runs
    std::shared_ptr<engine::AmbientLight> ambientLight;
    std::shared_ptr<engine::PointLight> starLight;
    std::shared_ptr<engine::DirectionalLight> surfaceKeyLight;
    std::shared_ptr<engine::Mesh> starCore;
    std::unique_ptr<Backdrop> backdrop;
    bool suppressNextClick = false;
    // The admin tools' transform gizmo and its handles in the scene, the
    // mining building whose marker it holds and the marker over that
    // building's resource node; made by the admin tools, gone with the scene.
    std::unique_ptr<engine::TransformGizmo> transformControls;
    std::shared_ptr<engine::Group> transformGizmoHelper;
    std::optional<JsonId> gizmoTargetFacilityId;
    std::shared_ptr<engine::Mesh> gizmoResourceNodeMarker;
};

// A camera flight in progress and the poses it returns to.
struct CameraTween
{
    std::optional<engine::vec3> lerpToPos;
    std::optional<engine::vec3> lerpToTarget;
    float lerpFactor = defaultLerpFactor;
    std::optional<CameraPose> overviewPose;
    std::optional<CameraPose> baseBuildReturnPose;
};

// What the map shows of the system.
struct WorldObjects
{
    std::vector<PlanetObject> planetObjects;
    std::vector<std::shared_ptr<engine::Line>> orbitalRingObjects;
    std::vector<std::shared_ptr<engine::Mesh>> planetRingObjects;
    std::optional<GalacticMarket> galacticMarket;
    std::shared_ptr<engine::Group> galacticMarketObject;
};

// Renderer settings the map asks of whatever backend draws it.
struct DrawSettings
{
    QSize size;              // logical pixels
    float pixelRatio = 1.0f; // capped at 2
};

// The star-system map without any toolkit: scene build and teardown, the
// frame steps, camera flights, zoom limits and pointer routing. The Qt Quick
// item feeds it events and draws its scenes; tests drive it directly.
class SystemView : public QObject
{
    Q_OBJECT

public:
    SystemView(ResourceOpener opener, SurfaceState& surface, QObject* parent = nullptr);
    ~SystemView() override;

    // Paints the sky and loads the planet images inline (golden renders, benchmarks).
    void setSynchronousLoads(bool synchronous);

    // Hooks into later parts of the game; each may be empty.
    std::function<void(const PlanetRecord&)> enterSurfaceMode;
    std::function<void()> openGalacticMarket;
    std::function<void(double t)> updateDrones;
    // An open interior takes every click first; true when it used the click.
    std::function<bool(const engine::Raycaster&)> handleInteriorClick;
    // Surface-mode click handling; true when it used the click.
    std::function<bool(const engine::Raycaster&)> handleSurfaceClick;
    // The surface's share of each frame, after the drones (elapsed seconds).
    std::function<void(double elapsed)> surfaceFrameStep;
    // The interior's previews, after the surface's share.
    std::function<void()> interiorFrameStep;
    // The scene is going: the interior lets go of its objects first, then
    // whatever else is kept elsewhere in it goes too.
    std::function<void()> interiorTornDown;
    std::function<void()> sceneTornDown;
    // The admin gizmo's re-attachment after the visuals changed.
    std::function<void()> reattachGizmo;

    // Sets the gizmo up in this scene: sized to the drawing area, fed the
    // pointer before the orbit control, its handles kept on its object each
    // frame. False without a scene or when one exists already.
    bool installGizmo(std::unique_ptr<engine::TransformGizmo> gizmo);
    // The area size the pointer positions are measured in.
    QSizeF areaSize() const { return m_areaSize; }

    // Builds the whole scene for `system` in an area of `areaSize` (window
    // size as fallback) and starts the frame loop.
    void buildSystemScene(const StarSystem& system, QSizeF areaSize, QSize windowSize,
                          qreal devicePixelRatio);
    // Stops the loop and releases the scene.
    void teardownScene();
    bool hasScene() const { return static_cast<bool>(m_ctx.scene); }

    // The drawing area changed size (ignored while a side is 0).
    void resize(QSize size);
    // Zoom limits for a focused radius, or the overview's without one.
    void setZoomLimits(std::optional<double> radius);
    void cancelCameraFlight();
    void flyToPose(const std::optional<CameraPose>& pose);
    // Lighting of the overview or of surface mode, and what the map shows in each.
    void applySurfaceModeVisuals();
    // The map's share of entering surface mode on a planet: mode on, zoom
    // limits for its radius, flight to it, other objects hidden. False when
    // the planet is not on the map.
    bool focusPlanet(const PlanetRecord& planet);
    // The map's share of leaving surface mode: overview limits, flight back, all shown.
    void showOverview();

    // Steps 2–8 of a frame: spin, pulse, hooks, flight, orbit damping.
    void advanceFrame(double dt, double elapsed);
    // Step 9: backdrop then main scene with the given backend (inside its frame).
    void renderFrame(engine::Renderer& renderer);

    // Pointer input in pixels from the area's top left.
    void pointerPress(engine::PointerButton button, QPointF pos);
    void pointerMove(QPointF pos);
    void pointerRelease(engine::PointerButton button, QPointF pos, bool overArea = true);
    void wheel(double deltaY);
    // Routes a click that ended at `pos`.
    void handleMapClick(QPointF pos, bool overArea = true);

    // Adds the market marker for `market` (replacing any) when a scene exists.
    void showGalacticMarket(const GalacticMarket& market);

    const RenderContext& context() const { return m_ctx; }
    RenderContext& context() { return m_ctx; }
    const CameraTween& tween() const { return m_tween; }
    CameraTween& tween() { return m_tween; }
    const WorldObjects& objects() const { return m_objects; }
    WorldObjects& objects() { return m_objects; }
    const DrawSettings& drawSettings() const { return m_draw; }
    PlanetTextureCache& textures() { return *m_textures; }
    // Whether every image of the star system has arrived: the planets'
    // textures and the backdrop's nebulae (they load over the first frames).
    bool imagesComplete() const;
    bool dragging() const { return m_dragged; }
    engine::vec2 mouseMoveNDC() const { return m_mouseNdc; }
    SurfaceState& surface() { return m_surface; }
    // The map object of a planet id, or null.
    const PlanetObject* planetObject(const JsonId& planetId) const;
    // The planet surface mode shows, or null.
    const PlanetObject* activePlanetObject() const;

signals:
    // Something changed that the next frame shows (textures, sky, loop start).
    void redrawNeeded();
    // The drawing size changed.
    void drawSizeChanged();
    // The scene is gone: a renderer kept for this scene alone can go. The
    // map's renderer (RendererSlot) stays, so that the next scene finds what
    // it compiled; the scene's GPU objects went with their owners.
    void rendererReleaseRequested();

private:
    void buildSceneContent(const StarSystem& system);
    // Gives every planet the coarsest sphere that looks the same at its size on screen.
    void choosePlanetDetail();
    engine::vec2 toNdc(QPointF pos) const;

    SurfaceState& m_surface;
    std::unique_ptr<PlanetTextureCache> m_textures;
    bool m_synchronous = false;
    RenderContext m_ctx;
    CameraTween m_tween;
    WorldObjects m_objects;
    std::unique_ptr<PlanetGeometries> m_shapes;
    DrawSettings m_draw;
    QSizeF m_areaSize; // the drawing area as laid out, for pointer coordinates
    QPointF m_pressPos;
    bool m_dragged = false;
    engine::vec2 m_mouseNdc{0.0f};
};

// The market marker: an amber octahedron in a flat ring, tagged with the market's id.
std::shared_ptr<engine::Group> buildGalacticMarketObject(const GalacticMarket& market);
// The orbit line of a ring radius (129 points, the last closing the circle).
std::shared_ptr<engine::Line> buildOrbitLine(double ringRadius);
// The overview pose for the last ring's radius (scaled).
CameraPose overviewPoseFor(const StarSystem& system);
// One small object in each look the star-system map draws, lit as the map
// is, everything near the origin: what the map's renderer warms up with
// before the first system arrives, so that its first frame compiles nothing.
std::shared_ptr<engine::Scene> buildOverviewSample();

} // namespace velmora::world
