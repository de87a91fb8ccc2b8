/*
 * Turns a star system record into a lit 3D map and drives it: building, frame steps, drawing,
 * camera flights and pointer input. buildSystemScene fills m_ctx and m_objects and teardownScene
 * empties them; without a scene, frame steps, drawing and map clicks have no effect. advanceFrame
 * moves things, renderFrame draws them, and redrawNeeded asks for a new picture. The fields
 * buildMode and activePlanetId in m_surface decide between the overview and surface mode, and
 * applySurfaceModeVisuals has to run after they change for the scene to show it. Optional
 * callbacks let other parts hook into clicks, frame steps and teardown.
 */
#include "system_view.h"

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/raycaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::world {

namespace {

using engine::vec3;

// Shown when the server sends no usable star colour.
constexpr std::uint32_t fallbackStarColor = 0xFFD9A0;
// Overview distance when no ring gives one (a system without rings cannot be
// drawn properly, but its star still can).
constexpr double fallbackOverviewRadius = 40.0;

// Angle per unit of time, which advanceFrame multiplies by dt. At 0.16 radians a full turn takes
// about 39 units of time, at a giant's 0.07 about 90. A missing or unknown size gets the fastest
// rate.
float spinRate(const PlanetRecord& planet)
{
    const QString size = planet.size.value_or(QString());
    if (size == QLatin1String("giant")) {
        return 0.07f;
    }
    if (size == QLatin1String("large")) {
        return 0.1f;
    }
    return 0.16f;
}

// Filters out only missing, infinite and NaN radii. Zero and negative values pass, so a caller
// that needs a positive radius has to test for it, as overviewPoseFor does.
std::optional<double> usableRadius(const OrbitRing& ring)
{
    if (!ring.radius || !std::isfinite(*ring.radius)) {
        return std::nullopt;
    }
    return *ring.radius;
}

// Keeps the JSON type of an id in its tag: 42 becomes an integer, 1.5 stays a double and "abc" a
// string. A value that is neither number nor string ends up as an empty string.
engine::TagValue tagOf(const JsonId& id)
{
    const QJsonValue value = id.toJson();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every whole
        // number exactly. It also keeps infinity, which equals its own floor, out of the integer
        // cast.
        if (number == std::floor(number) && std::abs(number) < 9.0e15) {
            return static_cast<std::int64_t>(number);
        }
        return number;
    }
    return value.toString().toStdString();
}

std::shared_ptr<engine::AmbientLight> makeAmbientLight()
{
    return std::make_shared<engine::AmbientLight>(engine::Color::fromHex(0x1A2D50), 1.8f);
}

std::shared_ptr<engine::PointLight> makeStarLight(const engine::Color& starColor)
{
    auto light = std::make_shared<engine::PointLight>(starColor, 4.0f, 2500.0f, 1.8f);
    light->castShadow = true;
    return light;
}

std::shared_ptr<engine::StandardMaterial> starCoreMaterial(const engine::Color& starColor)
{
    auto material = std::make_shared<engine::StandardMaterial>();
    material->color = starColor;
    material->emissive = starColor;
    material->emissiveIntensity = 2.8f;
    material->roughness = 0.9f;
    material->metalness = 0.0f;
    return material;
}

// Only the inner far side of the halo sphere is drawn, so it shows around the core and not in
// front of it. Additive blending can only brighten what is there, and without depth writes the
// halo does not hide things drawn after it.
std::shared_ptr<engine::BasicMaterial> starHaloMaterial(const engine::Color& starColor)
{
    using namespace engine;
    auto material = std::make_shared<BasicMaterial>();
    material->color = starColor;
    material->opacity = 0.12f;
    material->transparent = true;
    material->side = Side::Back;
    material->depthWrite = false;
    material->blending = Blending::Additive;
    return material;
}

} // namespace

// The marker sits in the orbit plane, 9.5 scene units from the star; unlike ring radii, this
// distance is not multiplied by ringScale. Without an angle it lands at (9.5, 0, 0), and without
// an id the group simply carries no id tag.
std::shared_ptr<engine::Group> buildGalacticMarketObject(const GalacticMarket& market)
{
    using namespace engine;
    const double angle = market.orbitAngle.value_or(0.0);
    auto group = std::make_shared<Group>();
    group->position =
        vec3(static_cast<float>(9.5 * std::cos(angle)), 0.0f, static_cast<float>(9.5 * std::sin(angle)));
    if (market.id) {
        group->setTag("galacticMarketId", tagOf(*market.id));
    }
    group->setTag("type", std::string("galactic_market"));

    auto coreMaterial = std::make_shared<BasicMaterial>();
    coreMaterial->color = Color::fromHex(0xF59E0B);
    group->add(std::make_shared<Mesh>(makeOctahedron(0.8f), coreMaterial));

    auto ringMaterial = std::make_shared<BasicMaterial>();
    ringMaterial->color = Color::fromHex(0xFBBF24);
    auto torus = std::make_shared<Mesh>(makeTorus(1.2f, 0.08f, 8, 32), ringMaterial);
    // A quarter turn about x takes a ring standing in the xy plane down into the xz plane, where
    // the orbits lie.
    torus->rotateOnAxis(vec3(1.0f, 0.0f, 0.0f), std::numbers::pi_v<float> / 2.0f);
    group->add(torus);
    return group;
}

// Takes the radius as the record gives it and applies ringScale itself, so callers must not scale
// it first.
std::shared_ptr<engine::Line> buildOrbitLine(double ringRadius)
{
    using namespace engine;
    const double r = ringRadius * ringScale;
    std::vector<vec3> points;
    points.reserve(129);
    // 128 segments need 129 points: k = 128 comes back to the angle of k = 0 and closes the strip.
    // On the way, k = 32 is a quarter turn, at (0, 0, r).
    for (int k = 0; k <= 128; ++k) {
        const double a = k / 128.0 * 2.0 * std::numbers::pi;
        points.emplace_back(static_cast<float>(r * std::cos(a)), 0.0f, static_cast<float>(r * std::sin(a)));
    }
    auto material = std::make_shared<LineMaterial>();
    material->color = Color::fromHex(0x1E3060);
    material->transparent = true;
    material->opacity = 0.35f;
    return std::make_shared<Line>(makeLineStrip(points), material);
}

// The last ring in the list sets the distance, so the order of the rings matters here. With r = 40
// the camera stands at (0, 28, 46) and looks at the star, about 1.35 r away.
CameraPose overviewPoseFor(const StarSystem& system)
{
    double r = 0.0;
    if (!system.rings.isEmpty()) {
        r = usableRadius(system.rings.back()).value_or(0.0) * ringScale;
    }
    // Written as a negation so that NaN would take the fallback too, along with zero and negative
    // radii.
    if (!(r > 0.0)) {
        r = fallbackOverviewRadius;
    }
    return {vec3(0.0f, static_cast<float>(0.7 * r), static_cast<float>(1.15 * r)), vec3(0.0f)};
}

// A miniature of the map made with the same helpers as the real scene, so a change to their lights
// or materials shows up here as well. It touches no SystemView and keeps nothing; the caller owns
// the result.
std::shared_ptr<engine::Scene> buildOverviewSample()
{
    using namespace engine;
    auto sample = std::make_shared<Scene>();
    const Color starColor = Color::fromHex(fallbackStarColor);
    sample->add(makeAmbientLight());
    auto light = makeStarLight(starColor);
    // Moved off the centre, which the two star spheres and the market marker take up.
    light->position = vec3(0.0f, 0.0f, 3.0f);
    sample->add(light);
    sample->add(std::make_shared<Mesh>(makeSphere(0.3f, 8, 6), starCoreMaterial(starColor)));
    sample->add(std::make_shared<Mesh>(makeSphere(0.4f, 8, 6), starHaloMaterial(starColor)));
    auto market = buildGalacticMarketObject(GalacticMarket{});
    // Overrides the place on its orbit that the builder gave the marker.
    market->position = vec3(0.0f);
    market->scale = vec3(0.3f);
    sample->add(market);
    // Dividing by ringScale cancels the scaling inside buildOrbitLine, which leaves a circle of
    // radius 1.
    auto orbit = buildOrbitLine(1.0 / ringScale);
    sample->add(orbit);
    addPlanetSample(*sample);
    addBackdropSample(*sample);
    return sample;
}

SystemView::SystemView(ResourceOpener opener, SurfaceState& surface, QObject* parent)
    : QObject(parent), m_surface(surface), m_textures(std::make_unique<PlanetTextureCache>(std::move(opener)))
{
    // Signal to signal: an image that arrives late asks for a new frame by itself, with no slot in
    // between.
    connect(m_textures.get(), &PlanetTextureCache::textureArrived, this, &SystemView::redrawNeeded);
}

SystemView::~SystemView() = default;

// Takes effect at once for planet images. The backdrop is told only when it is constructed, so
// call this before buildSystemScene if the sky has to follow it too.
void SystemView::setSynchronousLoads(bool synchronous)
{
    m_synchronous = synchronous;
    m_textures->setSynchronous(synchronous);
}

// Builds the whole map from one record. It expects empty object lists, since buildSceneContent
// appends to them; teardownScene is what empties them. A missing area dimension is replaced by the
// window's less 24, and neither side goes below the minimum. The order counts: the camera exists
// before its control, and lights and planets before applySurfaceModeVisuals, which writes to them.
void SystemView::buildSystemScene(const StarSystem& system, QSizeF areaSize, QSize windowSize,
                                  qreal devicePixelRatio)
{
    using namespace engine;
    // 1. Size, never below the minimum drawing size.
    const int width = std::max(minimumDrawWidth, areaSize.width() > 0 ? static_cast<int>(areaSize.width())
                                                                      : windowSize.width() - 24);
    const int height = std::max(minimumDrawHeight, areaSize.height() > 0 ? static_cast<int>(areaSize.height())
                                                                         : windowSize.height() - 24);
    // 2. The renderer itself belongs to the view's backend; it reads these.
    m_draw.size = QSize(width, height);
    // A ratio of zero or less counts as 1, and anything above 2 is cut to 2: a screen at 3 is
    // drawn at 2.
    m_draw.pixelRatio =
        static_cast<float>(std::min<qreal>(devicePixelRatio > 0 ? devicePixelRatio : 1.0, 2.0));
    // The real area is kept apart from the drawing size, which may have been raised to the
    // minimum. Pointer positions are measured in the area, so toNdc and the orbit control work
    // with this one.
    m_areaSize = areaSize.width() > 0 && areaSize.height() > 0 ? areaSize : QSizeF(width, height);

    // 3. Scenes and cameras.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    m_ctx.scene = std::make_shared<Scene>();
    m_ctx.bgScene = std::make_shared<Scene>();
    // The sky has a camera of its own with the same field of view and aspect; renderFrame gives it
    // the main camera's rotation.
    m_ctx.bgCamera = std::make_shared<PerspectiveCamera>(55.0f, aspect, 0.1f, 100.0f);
    m_ctx.camera = std::make_shared<PerspectiveCamera>(55.0f, aspect, 0.1f, 5000.0f);

    // 4. Orbit control.
    m_ctx.controls = std::make_unique<OrbitControls>(*m_ctx.camera);
    m_ctx.controls->enableDamping = true;
    m_ctx.controls->dampingFactor = 0.06f;
    m_ctx.controls->minDistance = 1.5f;
    m_ctx.controls->maxDistance = 600.0f;
    m_ctx.controls->target = vec3(0.0f);
    m_ctx.controls->setViewportSize(static_cast<int>(m_areaSize.width()),
                                    static_cast<int>(m_areaSize.height()));

    // 5. Backdrop.
    m_ctx.backdrop = std::make_unique<Backdrop>(system.seed.value_or(0), *m_ctx.bgScene, m_synchronous);
    connect(m_ctx.backdrop.get(), &Backdrop::imagesArrived, this, &SystemView::redrawNeeded);

    // 6. Lights.
    const Color starColor = Color::fromHex(system.starColor.value_or(fallbackStarColor));
    m_ctx.ambientLight = makeAmbientLight();
    m_ctx.scene->add(m_ctx.ambientLight);
    m_ctx.starLight = makeStarLight(starColor);
    m_ctx.scene->add(m_ctx.starLight);

    // 7. The star: a glowing core and an additive halo.
    m_ctx.starCore = std::make_shared<Mesh>(makeSphere(4.5f, 32, 32), starCoreMaterial(starColor));
    m_ctx.starCore->name = "starCore";
    m_ctx.scene->add(m_ctx.starCore);
    auto halo = std::make_shared<Mesh>(makeSphere(4.5f * 1.35f, 32, 32), starHaloMaterial(starColor));
    halo->name = "starHalo";
    m_ctx.scene->add(halo);

    // 8. Camera at the overview pose.
    const CameraPose overview = overviewPoseFor(system);
    m_ctx.camera->position = overview.position;
    m_ctx.camera->lookAt(overview.target);
    m_ctx.controls->target = overview.target;
    // showOverview flies back to this pose.
    m_tween.overviewPose = overview;

    // 9. Orbits and planets.
    buildSceneContent(system);

    // 10–12. Pointer input and resizes arrive through the view's item.
    applySurfaceModeVisuals();

    // 13. Start the loop.
    m_ctx.animRequested = true;
    emit drawSizeChanged();
    emit redrawNeeded();
}

// Adds orbit lines and planets to the scene and notes them in m_objects for later changes of look.
// Rings without a usable radius are skipped in both loops, so their planets do not appear on the
// map.
void SystemView::buildSceneContent(const StarSystem& system)
{
    for (const OrbitRing& ring : system.rings) {
        const std::optional<double> radius = usableRadius(ring);
        if (!radius) {
            continue;
        }
        auto line = buildOrbitLine(*radius);
        m_ctx.scene->add(line);
        m_objects.orbitalRingObjects.push_back(line);
    }
    // One set of spheres and shells serves all planets. It is kept as a member because
    // choosePlanetDetail picks from it for each frame.
    m_shapes = std::make_unique<PlanetGeometries>();
    const PlanetGeometries& shapes = *m_shapes;
    for (const OrbitRing& ring : system.rings) {
        const std::optional<double> radius = usableRadius(ring);
        if (!radius) {
            continue;
        }
        const double r = *radius * ringScale;
        for (const PlanetRecord& planet : ring.planets) {
            double angle = planet.angle.value_or(0.0);
            // cos and sin of an infinite or NaN angle are NaN and would spoil the planet's
            // position.
            if (!std::isfinite(angle)) {
                angle = 0.0;
            }
            const vec3 centre(static_cast<float>(r * std::cos(angle)), 0.0f,
                              static_cast<float>(r * std::sin(angle)));
            BuiltPlanet built = buildPlanet(planet, centre, *m_ctx.scene, *m_textures, shapes);
            m_objects.planetObjects.push_back(std::move(built.object));
            if (built.ring) {
                m_objects.planetRingObjects.push_back(built.ring);
            }
        }
    }
}

// Sets every visual that depends on the mode from m_surface alone, without looking at the previous
// state, so it may be called again at any time. Before a scene exists it does nothing;
// buildSystemScene calls it once everything is in place.
void SystemView::applySurfaceModeVisuals()
{
    if (!m_ctx.scene) {
        return;
    }
    const bool surfaceMode = m_surface.buildMode;
    // The key light is created on the first entry into surface mode and afterwards only shown or
    // hidden, so repeated visits do not pile up lights.
    if (surfaceMode && !m_ctx.surfaceKeyLight) {
        m_ctx.surfaceKeyLight =
            std::make_shared<engine::DirectionalLight>(engine::Color(1.0f, 1.0f, 1.0f), 4.0f);
        m_ctx.surfaceKeyLight->position = vec3(10.0f, 10.0f, 10.0f);
        m_ctx.scene->add(m_ctx.surfaceKeyLight);
    }
    if (m_ctx.surfaceKeyLight) {
        m_ctx.surfaceKeyLight->visible = surfaceMode;
    }
    // These values replace the intensities the lights were created with, also right after a build.
    m_ctx.ambientLight->intensity = surfaceMode ? 10.0f : 1.2f;
    m_ctx.starLight->intensity = surfaceMode ? 20.0f : 4.0f;
    for (const auto& line : m_objects.orbitalRingObjects) {
        line->visible = !surfaceMode;
    }
    for (const auto& ring : m_objects.planetRingObjects) {
        ring->visible = !surfaceMode;
    }
    // Every planet back to its own look; in surface mode the active one goes
    // fully matte and dark so that the surface objects read on it, and the
    // others are hidden (a surface mode whose planet is not on the map hides nothing).
    const PlanetObject* active = surfaceMode ? activePlanetObject() : nullptr;
    for (const PlanetObject& planet : m_objects.planetObjects) {
        // Compares addresses: `active` points into this very list. When it is null, no planet is
        // active and all of them are visible.
        const bool isActive = &planet == active;
        planet.mesh->visible = !active || isActive;
        planet.atmoMesh->visible = !active || isActive;
        const BiomeLook look = biomeLook(planet.planet.biome.value_or(QString()));
        planet.material->roughness = isActive ? 1.0f : look.roughness;
        planet.material->emissiveIntensity = isActive ? 0.0f : (look.emissive ? 0.9f : 0.0f);
    }
    if (reattachGizmo) {
        reattachGizmo();
    }
}

// Without a backdrop the answer is false, so a view that has not been built, or has been torn
// down, does not count as complete.
bool SystemView::imagesComplete() const
{
    return m_textures->pendingLoads() == 0 && m_ctx.backdrop && m_ctx.backdrop->imagesReady();
}

// A planet without an id is never found, and of two with the same id the first wins. The pointer
// leads into m_objects.planetObjects, so do not keep it across a rebuild or teardown.
const PlanetObject* SystemView::planetObject(const JsonId& planetId) const
{
    for (const PlanetObject& object : m_objects.planetObjects) {
        if (object.planet.id && *object.planet.id == planetId) {
            return &object;
        }
    }
    return nullptr;
}

// Null in the overview, and also when the active id belongs to no planet on the map.
const PlanetObject* SystemView::activePlanetObject() const
{
    return m_surface.buildMode && m_surface.activePlanetId ? planetObject(*m_surface.activePlanetId)
                                                           : nullptr;
}

// Switches to surface mode on this planet and starts the flight to it. Returns false and changes
// nothing if the planet has no id or is not on the map.
bool SystemView::focusPlanet(const PlanetRecord& planet)
{
    const PlanetObject* found = planet.id ? planetObject(*planet.id) : nullptr;
    if (!found || !m_ctx.scene) {
        return false;
    }
    // buildMode has to be set before setZoomLimits, which reads it to choose the far limit.
    m_surface.buildMode = true;
    m_surface.activePlanetId = planet.id;
    setZoomLimits(found->radius);
    const float r = found->radius;
    // The camera ends about 2.8 radii from the planet's centre and slightly above it. For a radius
    // of 2 the offset is (0, 0.6, 5.6).
    flyToPose(CameraPose{found->worldPos + vec3(0.0f, 0.3f * r, 2.8f * r), found->worldPos});
    applySurfaceModeVisuals();
    return true;
}

// The way back from focusPlanet. After a teardown there is no overview pose left, so the flight is
// skipped and only the state is reset.
void SystemView::showOverview()
{
    m_surface.buildMode = false;
    m_surface.activePlanetId.reset();
    setZoomLimits(std::nullopt);
    flyToPose(m_tween.overviewPose);
    applySurfaceModeVisuals();
}

// Undoes buildSystemScene and whatever was added to the scene since. Each step tests or resets its
// own member, so it may run on a view that was never built. The hooks run while the scene still
// exists, so that their owners can take their objects out of it.
void SystemView::teardownScene()
{
    // 1–2. Stop the loop; forget the poses.
    m_ctx.animRequested = false;
    m_tween.overviewPose.reset();
    m_tween.baseBuildReturnPose.reset();
    // 3. The interior goes before the meshes it shares are released.
    if (interiorTornDown) {
        // Called before the traversal below strips the meshes of their geometry.
        interiorTornDown();
    }
    // 4. The gizmo lets go of its object and goes with its handles.
    if (m_ctx.transformControls) {
        m_ctx.transformControls->detach();
        m_ctx.transformControls.reset();
    }
    if (m_ctx.transformGizmoHelper) {
        m_ctx.transformGizmoHelper->removeFromParent();
        m_ctx.transformGizmoHelper.reset();
    }
    m_ctx.gizmoTargetFacilityId.reset();
    if (m_ctx.gizmoResourceNodeMarker) {
        m_ctx.gizmoResourceNodeMarker->removeFromParent();
        m_ctx.gizmoResourceNodeMarker.reset();
    }
    m_ctx.suppressNextClick = false;
    // Surface objects live in this scene: they go with it.
    if (sceneTornDown) {
        sceneTornDown();
    }
    // 5. Release geometry and materials, the scenes and the renderer.
    if (m_ctx.scene) {
        // m_objects still holds the planet meshes at this point, so dropping the scene alone would
        // not free them; emptying each mesh lets go of its geometry and materials now. Geometry
        // shared through m_shapes lives on until that is reset below.
        m_ctx.scene->traverse([](engine::Object3D& object) {
            if (object.kind() == engine::ObjectKind::Mesh) {
                auto& mesh = static_cast<engine::Mesh&>(object);
                mesh.geometry.reset();
                mesh.materials.clear();
            }
        });
    }
    m_ctx.scene.reset();
    m_ctx.bgScene.reset();
    m_ctx.bgCamera.reset();
    m_ctx.backdrop.reset();
    m_ctx.starCore.reset();
    // Sent once the scenes have been let go.
    emit rendererReleaseRequested();
    // 6. Planet images.
    m_textures->clearPlanetTextureCache();
    // 7. Camera, control and lights.
    m_ctx.controls.reset();
    // The orbit control was built on a reference to this camera, so it goes first.
    m_ctx.camera.reset();
    m_ctx.ambientLight.reset();
    m_ctx.starLight.reset();
    m_ctx.surfaceKeyLight.reset();
    // 8. Map objects (the market record stays) and any flight.
    m_objects.planetObjects.clear();
    m_shapes.reset();
    m_objects.orbitalRingObjects.clear();
    m_objects.planetRingObjects.clear();
    m_objects.galacticMarketObject.reset();
    m_tween.lerpToPos.reset();
    // Without this, a flight begun in the old scene would carry on in the next one.
    m_tween.lerpToTarget.reset();
    // 9. Surface state back to the overview.
    m_surface.buildMode = false;
    m_surface.activePlanetId.reset();
    m_surface.facilities.clear();
    m_surface.routes.clear();
    m_surface.planetStats.reset();
    m_surface.research.reset();
}

// Ignores empty sizes, which would give a zero or undefined aspect. Without a camera only the area
// is remembered; otherwise both cameras, the orbit control and the gizmo all get the new size,
// since a stale one would throw off picture or pointer.
void SystemView::resize(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0) {
        return;
    }
    m_areaSize = QSizeF(size);
    if (!m_ctx.camera) {
        return;
    }
    m_draw.size = size;
    const float aspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
    m_ctx.camera->aspect = aspect;
    m_ctx.bgCamera->aspect = aspect;
    m_ctx.controls->setViewportSize(size.width(), size.height());
    if (m_ctx.transformControls) {
        m_ctx.transformControls->setViewportSize(size.width(), size.height());
    }
    emit drawSizeChanged();
    emit redrawNeeded();
}

// No radius means the overview limits. With a radius, the near limit stays 18 percent outside the
// sphere but never under 1.5, and in surface mode the far limit grows with it.
void SystemView::setZoomLimits(std::optional<double> radius)
{
    if (!m_ctx.controls) {
        return;
    }
    if (!radius) {
        m_ctx.controls->minDistance = 1.5f;
        m_ctx.controls->maxDistance = 600.0f;
        return;
    }
    // A radius of 2 gives 2.36 and a far limit of 40, since 14 times 2.36 is only about 33. A
    // radius of 3 gives 3.54 and about 49.6.
    const double minimum = std::max(1.5, 1.18 * *radius);
    m_ctx.controls->minDistance = static_cast<float>(minimum);
    m_ctx.controls->maxDistance =
        m_surface.buildMode ? static_cast<float>(std::max(40.0, 14.0 * minimum)) : 600.0f;
}

// Stops the camera where it is and gives the orbit control back. Harmless when no flight is on, so
// pointerPress and wheel call it without asking.
void SystemView::cancelCameraFlight()
{
    m_tween.lerpToPos.reset();
    m_tween.lerpToTarget.reset();
    if (m_ctx.controls) {
        m_ctx.controls->enabled = true;
    }
}

// Only sets the goal; advanceFrame does the moving. The orbit control is off until the camera
// arrives or cancelCameraFlight runs, so that user input and the flight do not pull at the same
// camera. A new call during a flight just changes the goal.
void SystemView::flyToPose(const std::optional<CameraPose>& pose)
{
    if (!pose) {
        return;
    }
    if (m_ctx.controls) {
        m_ctx.controls->enabled = false;
    }
    m_tween.lerpFactor = defaultLerpFactor;
    m_tween.lerpToPos = pose->position;
    m_tween.lerpToTarget = pose->target;
    emit redrawNeeded();
}

// One step of the animation. The camera flight comes before the orbit control's update, and the
// gizmo comes last so that its handles are sized for the camera's final place in this frame.
void SystemView::advanceFrame(double dt, double elapsed)
{
    if (!m_ctx.scene) {
        return;
    }
    // 2. Spin every planet but the one the player stands on.
    for (PlanetObject& planet : m_objects.planetObjects) {
        const bool active = m_surface.buildMode && m_surface.activePlanetId && planet.planet.id &&
                            *m_surface.activePlanetId == *planet.planet.id;
        // The active planet stands still so that the ground does not turn away under the player.
        if (!active) {
            planet.mesh->rotateOnWorldAxis(vec3(0.0f, 1.0f, 0.0f),
                                           spinRate(planet.planet) * static_cast<float>(dt));
        }
    }
    // 3. Star pulse.
    if (m_ctx.starCore) {
        // The scale swings between 0.97 and 1.03, once in about 9 units of `elapsed`. It is
        // computed from the total time, so no error builds up.
        m_ctx.starCore->scale = vec3(static_cast<float>(1.0 + 0.03 * std::sin(0.7 * elapsed)));
    }
    // 4–6. Drones, surface and interior steps of the later parts.
    if (updateDrones) {
        updateDrones(elapsed);
    }
    if (surfaceFrameStep) {
        surfaceFrameStep(elapsed);
    }
    if (interiorFrameStep) {
        interiorFrameStep();
    }
    // 7. Camera flight: a fixed fraction of the remaining way per frame.
    if (m_tween.lerpToPos && m_tween.lerpToTarget && m_ctx.camera && m_ctx.controls) {
        engine::PerspectiveCamera& camera = *m_ctx.camera;
        // With a factor of 0.1, for example, a distance of 100 shrinks to 90, then 81. It would
        // never reach zero, hence the arrival test below.
        const float f = m_tween.lerpFactor;
        camera.position += (*m_tween.lerpToPos - camera.position) * f;
        m_ctx.controls->target += (*m_tween.lerpToTarget - m_ctx.controls->target) * f;
        camera.lookAt(m_ctx.controls->target);
        // Only the position is tested; the target moves by the same fraction and is set exactly
        // together with it. Clearing both goals ends the flight.
        if (glm::length(camera.position - *m_tween.lerpToPos) < flightArrivalDistance) {
            camera.position = *m_tween.lerpToPos;
            m_ctx.controls->target = *m_tween.lerpToTarget;
            camera.lookAt(m_ctx.controls->target);
            m_ctx.controls->enabled = true;
            m_tween.lerpToPos.reset();
            m_tween.lerpToTarget.reset();
            m_tween.lerpFactor = defaultLerpFactor;
        }
    }
    // 8. Orbit damping.
    if (m_ctx.controls) {
        m_ctx.controls->update();
    }
    // 9. The gizmo's handles follow its object and keep their size on screen.
    if (m_ctx.transformControls && m_ctx.transformControls->object()) {
        m_ctx.transformControls->updateHelper();
    }
}

// Draws the sky first and the map over it, in one picture. The settings are written on every call,
// so the renderer needs no setup from elsewhere for them.
void SystemView::renderFrame(engine::Renderer& renderer)
{
    if (!m_ctx.scene || !m_ctx.camera) {
        return;
    }
    renderer.settings.clearColor = engine::Color::fromHex(0x04060F);
    renderer.settings.clearAlpha = 1.0f;
    renderer.settings.exposure = 1.25f;
    renderer.settings.toneMapping = true;
    renderer.settings.shadows = true;
    renderer.settings.pixelRatio = m_draw.pixelRatio;
    // choosePlanetDetail measures from the camera's world position, so the matrix must be current
    // before it runs.
    m_ctx.camera->updateWorldMatrix(true, false);
    choosePlanetDetail();
    if (m_ctx.bgScene && m_ctx.bgCamera) {
        // The sky turns with the camera but never comes closer.
        m_ctx.bgCamera->quaternion = m_ctx.camera->worldQuaternion();
        // With automatic clearing on, the second render would wipe the sky drawn by the first.
        renderer.settings.autoClear = false;
        renderer.clear(true, true);
        renderer.render(*m_ctx.bgScene, *m_ctx.bgCamera);
        // Drops only the depth of the sky and keeps its colours, so nothing in the map can be
        // hidden behind the backdrop.
        renderer.clear(false, true);
        renderer.render(*m_ctx.scene, *m_ctx.camera);
        renderer.settings.autoClear = true;
    } else {
        renderer.settings.autoClear = true;
        renderer.render(*m_ctx.scene, *m_ctx.camera);
    }
}

// Picks sphere detail and image size for each planet from its radius in device pixels. It runs for
// each drawn frame, since every camera move changes the distances.
void SystemView::choosePlanetDetail()
{
    if (!m_shapes || !m_ctx.camera) {
        return;
    }
    const engine::PerspectiveCamera& camera = *m_ctx.camera;
    const engine::vec3 eye = camera.worldPosition();
    // Pixels per unit of size at distance 1 straight ahead.
    const double heightPx = std::max(1.0, static_cast<double>(m_draw.size.height()) * m_draw.pixelRatio);
    // With a height of 1080 pixels, a ratio of 1 and a field of view of 55 degrees this is about
    // 1037. A planet of radius 2 at distance 50 then measures about 41 pixels in radius.
    const double focalPx = 0.5 * heightPx / std::tan(0.5 * camera.fov * std::numbers::pi / 180.0);
    for (const PlanetObject& planet : m_objects.planetObjects) {
        const double distance = glm::length(planet.worldPos - eye);
        // Closer than the sphere itself: the finest, whatever the angle.
        const double radiusPx = distance > planet.radius ? focalPx * planet.radius / distance
                                                         : std::numeric_limits<double>::infinity();
        const std::size_t level = PlanetGeometries::detailFor(radiusPx);
        // A texel per pixel across the middle of the disc takes an image of
        // 2πr pixels around.
        const double imageWidth = 2.0 * std::numbers::pi * std::min(radiusPx, 1e5);
        // The 41-pixel planet would need an image about 261 pixels wide. The cap of 1e5 above
        // keeps an infinite radius from reaching the cast to int.
        if (imageWidth > PlanetTextureCache::overviewImageWidth) {
            m_textures->requestDetail(planetTexturePath(planet.planet),
                                      static_cast<int>(std::ceil(imageWidth)));
        }
        // Swaps a pointer to a shared geometry; nothing is built here.
        planet.mesh->geometry = m_shapes->spheres[level];
        if (planet.atmoMesh) {
            planet.atmoMesh->geometry = m_shapes->shells[level];
        }
    }
}

// Maps the area to -1..1 with y pointing up: in an area of 800 by 600 the point (200, 150) becomes
// (-0.5, 0.5). An empty area counts as 1 by 1 to avoid dividing by zero.
engine::vec2 SystemView::toNdc(QPointF pos) const
{
    const double w = m_areaSize.width() > 0 ? m_areaSize.width() : 1.0;
    const double h = m_areaSize.height() > 0 ? m_areaSize.height() : 1.0;
    return {static_cast<float>(2.0 * pos.x() / w - 1.0), static_cast<float>(1.0 - 2.0 * pos.y() / h)};
}

// Takes ownership of the gizmo. It is refused, and destroyed on return, when there is no scene or
// another gizmo is still installed; teardownScene makes room for a new one.
bool SystemView::installGizmo(std::unique_ptr<engine::TransformGizmo> gizmo)
{
    if (!m_ctx.scene || !m_ctx.camera || m_ctx.transformControls || !gizmo) {
        return false;
    }
    const QSize size = m_areaSize.toSize();
    // Rounding can turn a narrow area into 0, hence the lower bound of 1.
    gizmo->setViewportSize(std::max(1, size.width()), std::max(1, size.height()));
    // The helper has to be fetched before the gizmo is moved away below. It starts hidden.
    m_ctx.transformGizmoHelper = gizmo->helper();
    m_ctx.transformGizmoHelper->visible = false;
    m_ctx.scene->add(m_ctx.transformGizmoHelper);
    m_ctx.transformControls = std::move(gizmo);
    return true;
}

// Starts a possible click or drag and decides who gets it: the gizmo when the primary button hits
// one of its axes, otherwise the orbit control.
void SystemView::pointerPress(engine::PointerButton button, QPointF pos)
{
    m_pressPos = pos;
    m_dragged = false;
    // A flight ends at a press, which gives the orbit control back; a press
    // on one of the gizmo's axes then takes it away for the drag.
    cancelCameraFlight();
    engine::TransformGizmo* gizmo = m_ctx.transformControls.get();
    if (gizmo && gizmo->object() && button == engine::PointerButton::Primary) {
        const float x = static_cast<float>(pos.x());
        const float y = static_cast<float>(pos.y());
        if (gizmo->axisAt(x, y) != engine::TransformGizmo::Axis::None) {
            if (m_ctx.controls) {
                m_ctx.controls->enabled = false;
            }
            gizmo->pointerDown(x, y);
        }
    }
    // After a hit on an axis the control is disabled here, so one press never starts both an orbit
    // and a gizmo drag.
    if (m_ctx.controls && m_ctx.controls->enabled) {
        m_ctx.controls->pointerDown(button, static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
    emit redrawNeeded();
}

// Once the pointer has gone beyond the threshold on either axis, the gesture stays a drag until
// the next press, even if it returns to its start.
void SystemView::pointerMove(QPointF pos)
{
    if (std::abs(pos.x() - m_pressPos.x()) > dragThresholdPx ||
        std::abs(pos.y() - m_pressPos.y()) > dragThresholdPx) {
        m_dragged = true;
    }
    m_mouseNdc = toNdc(pos);
    if (m_ctx.transformControls && m_ctx.transformControls->object()) {
        m_ctx.transformControls->pointerMove(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
        // A gizmo drag keeps the move to itself. Without one, the gizmo has still seen the
        // position, and the orbit control gets it next.
        if (m_ctx.transformControls->isDragging()) {
            emit redrawNeeded();
            return;
        }
    }
    if (m_ctx.controls && m_ctx.controls->enabled) {
        m_ctx.controls->pointerMove(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
}

// Both the gizmo and the orbit control are told of the release before the click is judged. The
// control hears of it even while disabled, so a press it has seen does not stay open.
void SystemView::pointerRelease(engine::PointerButton button, QPointF pos, bool overArea)
{
    if (m_ctx.transformControls && m_ctx.transformControls->isDragging()) {
        m_ctx.transformControls->pointerUp(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
    if (m_ctx.controls) {
        m_ctx.controls->pointerUp(button, static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
    handleMapClick(pos, overArea);
}

// Zooming ends a flight first; otherwise the control would still be disabled and the wheel would
// do nothing.
void SystemView::wheel(double deltaY)
{
    cancelCameraFlight();
    if (m_ctx.controls && m_ctx.controls->enabled) {
        m_ctx.controls->wheel(static_cast<float>(deltaY));
    }
    emit redrawNeeded();
}

// Offers a click to one target after another, from the innermost layer outwards, and stops at the
// first that takes it: interior, surface, market, planets.
void SystemView::handleMapClick(QPointF pos, bool overArea)
{
    // 1. The end of a gizmo drag is no click.
    if (m_ctx.suppressNextClick) {
        // The flag covers a single release, so it is cleared here even if this one would not have
        // counted as a click.
        m_ctx.suppressNextClick = false;
        return;
    }
    // 2. Drags and releases elsewhere are no clicks either.
    if (m_dragged || !overArea || !m_ctx.scene || !m_ctx.camera) {
        return;
    }
    // 3. The ray through the release point.
    m_ctx.camera->updateWorldMatrix(true, false);
    engine::Raycaster raycaster;
    raycaster.setFromCamera(toNdc(pos), *m_ctx.camera);
    // 4–5. An open interior, then the surface.
    if (handleInteriorClick && handleInteriorClick(raycaster)) {
        return;
    }
    if (m_surface.buildMode && handleSurfaceClick && handleSurfaceClick(raycaster)) {
        return;
    }
    // 6. The market marker.
    if (m_objects.galacticMarketObject && m_objects.galacticMarket &&
        !raycaster.intersectObject(*m_objects.galacticMarketObject, true).empty()) {
        if (openGalacticMarket) {
            openGalacticMarket();
        }
        return;
    }
    // 7. Planet spheres only, hidden ones included (surface mode hides the others).
    std::vector<engine::Object3D*> spheres;
    spheres.reserve(m_objects.planetObjects.size());
    for (const PlanetObject& planet : m_objects.planetObjects) {
        spheres.push_back(planet.mesh.get());
    }
    // Switched on only after the market test, so hidden parts are considered for planets alone.
    raycaster.includeHidden = true;
    const std::vector<engine::Intersection> hits = raycaster.intersectObjects(spheres, false);
    if (hits.empty()) {
        return; // 8. No deselection.
    }
    for (const PlanetObject& planet : m_objects.planetObjects) {
        if (planet.mesh.get() != hits.front().object) {
            continue;
        }
        // A click on the planet the player is already on does not enter surface mode a second
        // time.
        if (m_surface.buildMode && m_surface.activePlanetId && planet.planet.id &&
            *m_surface.activePlanetId == *planet.planet.id) {
            return;
        }
        // The selection is stored before the callback runs, so the callback can already read it.
        // Camera and mode are not changed here; focusPlanet does that.
        m_surface.selectedPlanet = planet.planet;
        if (enterSurfaceMode) {
            enterSurfaceMode(planet.planet);
        }
        return;
    }
}

// Remembers the record even without a scene, but the marker is made only when one exists. A
// repeated call replaces the old marker, so there is never more than one from here.
void SystemView::showGalacticMarket(const GalacticMarket& market)
{
    m_objects.galacticMarket = market;
    if (!m_ctx.scene) {
        return;
    }
    if (m_objects.galacticMarketObject) {
        m_objects.galacticMarketObject->removeFromParent();
    }
    m_objects.galacticMarketObject = buildGalacticMarketObject(market);
    m_ctx.scene->add(m_objects.galacticMarketObject);
    emit redrawNeeded();
}

} // namespace velmora::world
