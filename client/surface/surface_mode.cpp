/*
 * Runs surface mode for one planet, turning entry, exit, clicks and frames into server requests,
 * scene objects and HUD calls. Entering leads through refreshSurface, which loads four answers
 * into m_surface, to rebuildSurfaceMarkers, which draws them as the hotspots, markers and routes
 * held in m_objects. Waiting work carries the counters it started with and gives up when m_entry,
 * m_lastRefresh or m_lastRebuild has moved on. In each frame the placement preview writes its
 * angles and snapped hotspot into m_surface, and a later click places the building from those
 * values. A successful placement or demolition ends in a new refresh, so the scene follows the
 * server's lists.
 */
#include "surface_mode.h"

#include "api_client.h"
#include "api_error.h"
#include "extractor_markers.h"
#include "facility_markers.h"
#include "realtime_channel.h"
#include "surface_coords.h"
#include "system_view.h"
#include "when_finished.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonObject>
#include <cmath>

namespace velmora::surface {

using engine::vec3;

namespace {

// This string is both a tool name and a facility type: place() sends it to the server and the
// rebuild compares facility types with it, so it can't be renamed as a mere HUD label.
const QString toolMining = QStringLiteral("mining_building");
const QString toolDelete = QStringLiteral("delete");
const QString toolRoute = QStringLiteral("route");
const QString noHotspotNotice = QStringLiteral("Placez le bâtiment sur un gisement de minerai.");

// The value of a finished future, or nothing when it failed or was cancelled.
template <typename T> std::optional<T> resultOf(const QFuture<T>& future)
{
    // A failed future rethrows its exception from result(), and a cancelled one has no result to
    // ask for. Both end as nullopt, so callers can't tell the two apart.
    try {
        if (future.isCanceled() || future.resultCount() == 0) {
            return std::nullopt;
        }
        return future.result();
    } catch (...) {
        return std::nullopt;
    }
}

// Releases the geometry and every material of `object` and its descendants.
// Only this object's references go: a template it was copied from keeps its own.
void disposeObjectTree(engine::Object3D& object)
{
    object.traverse([](engine::Object3D& node) {
        switch (node.kind()) {
        case engine::ObjectKind::Mesh: {
            auto& mesh = static_cast<engine::Mesh&>(node);
            mesh.geometry.reset();
            mesh.materials.clear();
            break;
        }
        case engine::ObjectKind::Line: {
            auto& line = static_cast<engine::Line&>(node);
            line.geometry.reset();
            line.material.reset();
            break;
        }
        case engine::ObjectKind::Sprite:
            static_cast<engine::Sprite&>(node).material.reset();
            break;
        default:
            break;
        }
    });
}

// The parent may give up its reference here, so the caller must hold an ObjectPtr of its own while
// it still uses the object. An object without a parent is left as it is.
void detach(engine::Object3D& object)
{
    if (engine::Object3D* parent = object.parent()) {
        parent->remove(&object);
    }
}

} // namespace

// The services are kept as references and must outlive this object. The default pointer source
// asks the view at each call, so it follows the mouse without being updated here.
SurfaceMode::SurfaceMode(ApiClient& api, RealtimeChannel& realtime, SessionState& session,
                         SurfaceState& surface, world::SystemView& view, HudPort& hud,
                         const CalibrationRecords& calibration, ModelTemplates& models, QObject* parent)
    : QObject(parent), m_api(api), m_realtime(realtime), m_session(session), m_surface(surface), m_view(view),
      m_hud(hud), m_calibration(calibration), m_models(models),
      m_clock([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); }),
      m_pointer([this] { return m_view.mouseMoveNDC(); })
{}

SurfaceMode::~SurfaceMode() = default;

void SurfaceMode::showNotice(const QString& text, const QString& kind)
{
    callIfSet(m_hud.showGameNotice, text, kind);
}

void SurfaceMode::enterSurfaceMode(const PlanetRecord& planet, Entry entry)
{
    if (!planet.id) {
        return;
    }
    // Read before focusPlanet switches the map to the new planet; afterwards the comparison could
    // no longer tell a change of planet from a second click.
    const bool sameActive =
        m_surface.buildMode && m_surface.activePlanetId && *m_surface.activePlanetId == *planet.id;
    // The HUD button skips this block: it leaves selectedPlanet alone and, unlike a click, reloads
    // a surface that is already shown.
    if (entry == Entry::PlanetClick) {
        if (sameActive) {
            return; // a second click on the planet shown changes nothing
        }
        m_surface.selectedPlanet = planet;
    }
    const world::PlanetObject* object = m_view.planetObject(*planet.id);
    if (!object) {
        return;
    }
    // Another planet's objects must not stay behind, snappable, until the
    // new planet's rebuild: they would send that planet's angles.
    if (m_surface.buildMode && !sameActive) {
        clearSurfaceObjects();
        m_surface.facilities.clear();
        m_surface.routes.clear();
        m_surface.consumedHotspotKeys.clear();
        m_surface.facilityToHotspotKey.clear();
    }
    // Must come before refreshSurface, which captures the value. If it goes from 4 to 5, a
    // refresh, rebuild or warehouse request begun under 4 finds a mismatch and drops its answer,
    // even when the same planet is entered again.
    ++m_entry;

    callIfSet(hooks.leaveInterior);
    m_surface.selectedTool.reset();
    m_surface.routePending.reset();
    // The map's share: mode on for the planet, zoom limits, flight, visuals.
    m_view.focusPlanet(planet);
    callIfSet(m_hud.renderTutorial);
    refreshSurface(planet);

    QJsonObject activity{{QStringLiteral("activity"), QStringLiteral("surface")},
                         {QStringLiteral("planetId"), planet.id->toJson()}};
    activity.insert(QStringLiteral("planetName"), planet.name.value_or(QString()));
    m_realtime.sendPlayerActivity(activity);
}

void SurfaceMode::exitSurfaceMode()
{
    // Without an active planet there is nothing to leave, so no activity message is sent and the
    // camera is not moved.
    if (!m_surface.activePlanetId) {
        return;
    }
    ++m_entry;
    callIfSet(hooks.leaveInterior);
    m_surface.selectedTool.reset();
    m_surface.routePending.reset();
    m_surface.consumedHotspotKeys.clear();
    m_surface.facilityToHotspotKey.clear();
    clearSurfaceObjects();
    m_surface.facilities.clear();
    m_surface.routes.clear();
    // The map's share: mode off, overview limits, flight back, visuals.
    m_view.showOverview();

    callIfSet(m_hud.hidePlanetPanel);
    callIfSet(m_hud.hidePlanetBar);
    callIfSet(m_hud.clearPaletteSelection);
    callIfSet(m_hud.setSurfaceHudMode, false);
    m_realtime.sendPlayerActivity(QJsonObject{{QStringLiteral("activity"), QStringLiteral("system")}});
    callIfSet(m_hud.renderTutorial);
}

void SurfaceMode::refreshSurface(const PlanetRecord& planet)
{
    if (!planet.id) {
        return;
    }
    // Two numbers guard the answers: this one drops an older refresh of the same surface, m_entry
    // drops one from a surface since left. If refreshes 7 and 8 overlap, the answers of 7 are
    // ignored whichever arrives first.
    const quint64 refresh = ++m_lastRefresh;
    const quint64 entry = m_entry;
    const JsonId planetId = *planet.id;
    QFuture<std::optional<QList<Facility>>> facilities = m_api.getPlanetFacilities(planetId);
    QFuture<std::optional<QList<SurfaceRoute>>> routes = m_api.getPlanetRoutes(planetId);
    QFuture<PlanetStats> stats = m_api.getPlanetStats(planetId);
    QFuture<QJsonValue> research = m_api.getResearch();
    // The four requests run side by side and are handled once all have finished, failed ones
    // included. The planet record is captured by value because the caller's reference may be gone
    // by then.
    whenFinished(this, QtFuture::whenAll(facilities, routes, stats, research),
                 [this, refresh, entry, planet, facilities, routes, stats, research] {
                     // Only the newest refresh of the surface still shown may change anything.
                     if (refresh != m_lastRefresh || entry != m_entry) {
                         return;
                     }
                     // resultOf wraps an answer that is itself optional; value_or flattens the two
                     // layers. A failed request and an answer without a list both become nullopt,
                     // while an empty list is a valid answer and passes.
                     const auto loadedFacilities = resultOf(facilities).value_or(std::nullopt);
                     const auto loadedRoutes = resultOf(routes).value_or(std::nullopt);
                     const std::optional<PlanetStats> loadedStats = resultOf(stats);
                     const std::optional<QJsonValue> loadedResearch = resultOf(research);
                     // All or nothing: if one of the four answers is missing, m_surface and the
                     // markers stay as they were, so facilities and routes from different loads
                     // are never mixed here. The tutorial is still redrawn.
                     if (!loadedFacilities || !loadedRoutes || !loadedStats || !loadedResearch) {
                         callIfSet(m_hud.renderTutorial);
                         return;
                     }
                     m_surface.facilities = *loadedFacilities;
                     m_surface.routes = *loadedRoutes;
                     m_surface.planetStats = *loadedStats;
                     m_surface.research = readUnlockedTechs(*loadedResearch);
                     callIfSet(m_hud.showPlanetBar, planet.name.value_or(QString()));
                     // The planet object is looked up again rather than kept across the wait; if
                     // the map no longer has it, the lists are stored but nothing is drawn.
                     if (const world::PlanetObject* object = m_view.planetObject(*planet.id)) {
                         rebuildSurfaceMarkers(*object);
                     }
                     callIfSet(m_hud.syncSurfaceHud, planet);
                     callIfSet(m_hud.renderTutorial);
                     // This says that the data is in m_surface, not that the markers stand: the
                     // rebuild has two futures of its own to wait for and reports through
                     // rebuilt().
                     emit refreshed();
                     loadWarehouse(entry);
                 });
}

void SurfaceMode::loadWarehouse(quint64 entry)
{
    // Takes the first warehouse that has an id; further ones are not shown. A facility without a
    // type never equals the string, so it is passed over.
    const auto warehouse =
        std::find_if(m_surface.facilities.cbegin(), m_surface.facilities.cend(),
                     [](const Facility& f) { return f.facilityType == u"warehouse" && f.id; });
    if (warehouse == m_surface.facilities.cend()) {
        return;
    }
    m_api.getWarehouseInventory(*warehouse->id)
        .then(this,
              [this, entry](const std::optional<QList<InventoryLine>>& lines) {
                  // A refresh does not change m_entry, so an answer asked for before a refresh of
                  // the same surface is still shown. On failure the handler below stays silent and
                  // the cells keep their content.
                  if (entry == m_entry && lines) {
                      callIfSet(m_hud.renderWarehouseCells, *lines);
                  }
              })
        .onFailed(this, [] {});
}

void SurfaceMode::rebuildSurfaceMarkers(const world::PlanetObject& planet)
{
    // The old objects go at once, before the waiting starts, so the surface stays bare until both
    // futures have finished.
    clearSurfaceObjects();
    m_surface.consumedHotspotKeys.clear();
    m_surface.facilityToHotspotKey.clear();
    if (!m_view.hasScene() || !planet.planet.id) {
        return;
    }
    const quint64 rebuild = ++m_lastRebuild;
    const quint64 entry = m_entry;
    // Kept just to compare addresses later; the callback fetches the scene afresh from the view
    // before it adds to it.
    const engine::Scene* scene = m_view.context().scene.get();
    const JsonId planetId = *planet.planet.id;
    QFuture<engine::ObjectPtr> extractor = m_models.ensureSurfaceModelTemplate(QStringLiteral("extractor"));
    QFuture<double> luminance = m_view.textures().textureLuminance(world::planetTexturePath(planet.planet));
    whenFinished(
        this, QtFuture::whenAll(extractor, luminance),
        [this, rebuild, entry, scene, planetId, extractor, luminance] {
            // Only the newest rebuild of this surface, in the scene it was asked
            // for, adds anything; an older one changes nothing at all.
            if (rebuild != m_lastRebuild || entry != m_entry || m_view.context().scene.get() != scene) {
                return;
            }
            const world::PlanetObject* object = m_view.planetObject(planetId);
            if (!object) {
                return;
            }
            engine::Scene& target = *m_view.context().scene;
            // A failed measurement falls back to 0.5, and so does NaN or infinity on the next
            // line. A measured 0.8 passes through unchanged; the same value picks the hotspot
            // variant and goes into generateHotspots.
            const double measured = resultOf(luminance).value_or(0.5);
            const double luma = std::isfinite(measured) ? measured : 0.5;
            generateHotspots(target, *object, hotspotVariant(luma), luma, m_objects, m_hotspotTextures);

            const engine::ObjectPtr extractorTemplate = resultOf(extractor).value_or(nullptr);
            const QList<Facility> marked = markedFacilities(m_surface.facilities);
            const QHash<JsonId, vec3> partners =
                routePartnerPoints(object->worldPos, object->radius, marked, m_surface.routes);
            // The ids are dereferenced without a check from here on, so markedFacilities must
            // return facilities that have one.
            for (const Facility& facility : marked) {
                const QString type = facility.facilityType.value_or(QString());
                QString hotspotKey;
                // nearestMetalOreHotspot searches m_objects.hotspotStates, so the hotspots must
                // have been generated before this loop. Other building types, and mining buildings
                // with no match, carry an empty key.
                if (type == toolMining) {
                    hotspotKey = nearestMetalOreHotspot(object->worldPos, facility, m_objects.hotspotStates)
                                     .value_or(QString());
                }
                const std::optional<vec3> partner = partners.contains(*facility.id)
                                                        ? std::optional(partners.value(*facility.id))
                                                        : std::nullopt;
                engine::ObjectPtr marker;
                // If the extractor model failed to load, mining buildings are drawn as spheres
                // like the other types, and get no entry in markerParts.
                const bool extractorCopy = type == toolMining && extractorTemplate;
                if (extractorCopy) {
                    MarkerParts parts;
                    marker = buildExtractorMarker(*object, facility, *extractorTemplate, m_calibration,
                                                  partner, parts);
                    m_objects.markerParts.insert(*facility.id, std::move(parts));
                } else {
                    marker = buildSphereMarker(*object, facility);
                    // The extractor copy is given its partner while it is built; a sphere marker
                    // is turned here instead, once its position is known, because the outward
                    // direction is derived from that position.
                    if (partner) {
                        const vec3 outward = glm::normalize(marker->position - object->worldPos);
                        faceRoutePartner(*marker, *partner, outward,
                                         facilityFrontAngle(m_calibration.frontAngles, type));
                    }
                }
                tagFacility(*marker, facility);
                marker->setTag("hotspotKey", hotspotKey.toStdString());
                // clearSurfaceObjects reads this tag to decide whether the marker's geometry and
                // materials are released or left alone, so it has to match how the marker was
                // made.
                marker->setTag("sharedModel", extractorCopy);
                target.add(marker);
                m_objects.facilityMarkers.insert(*facility.id, marker);
            }
            consumeHotspots(object->worldPos, marked, m_objects, m_surface);
            callIfSet(hooks.buildRoutes, *object);
            // After the drones, which may be the gizmo's target.
            callIfSet(hooks.reattachGizmo);
            // Counted and signalled last, so whoever listens to rebuilt() finds hotspots, markers
            // and the results of the route hook in place.
            ++m_rebuildsApplied;
            emit rebuilt();
        });
}

void SurfaceMode::releaseObject(engine::Object3D& object)
{
    detach(object);
    disposeObjectTree(object);
}

void SurfaceMode::clearSurfaceObjects()
{
    // Without a scene nothing is cleared, not even the containers; dropScene is the way to empty
    // them when the scene itself goes.
    if (!m_view.hasScene()) {
        return;
    }
    callIfSet(hooks.releaseGizmo);
    for (const auto& sprite : m_objects.resourceHotspots) {
        detach(*sprite);
        sprite->material.reset(); // the images stay in their cache
    }
    m_objects.resourceHotspots.clear();
    m_objects.hotspotStates.clear();
    for (const engine::ObjectPtr& marker : std::as_const(m_objects.facilityMarkers)) {
        detach(*marker);
        // A copy of a shared model keeps what it shares with its template.
        if (!marker->tagBool("sharedModel")) {
            disposeObjectTree(*marker);
        }
    }
    m_objects.facilityMarkers.clear();
    m_objects.markerParts.clear();
    for (const engine::ObjectPtr& line : std::as_const(m_objects.routeLines)) {
        releaseObject(*line);
    }
    m_objects.routeLines.clear();
    for (const DroneEntry& drone : m_objects.droneMeshes) {
        detach(*drone.line);
        // A copy of the drone template keeps what it shares with it.
        if (!drone.sharedModel) {
            disposeObjectTree(*drone.line);
        }
    }
    m_objects.droneMeshes.clear();
    if (m_objects.ghostMesh) {
        releaseObject(*m_objects.ghostMesh);
        m_objects.ghostMesh.reset();
    }
    // This list holds references of its own to the preview's materials. Left uncleared, it would
    // keep them alive, and the next ensureGhost would append to them.
    m_ghostMaterials.clear();
    // place() builds from these two values. Clearing them keeps a click from using a hotspot that
    // was just removed, until updateGhost has chosen again.
    m_surface.ghostPhiTheta.reset();
    m_surface.ghostSnappedIdx.reset();
}

void SurfaceMode::dropScene()
{
    callIfSet(hooks.releaseGizmo);
    ++m_entry; // whatever was on its way belongs to a scene that is gone
    // The objects are not detached one by one as in clearSurfaceObjects, because their scene goes
    // too. The loaded facilities and routes stay in m_surface, from which a later rebuild can
    // draw.
    m_objects = SurfaceObjects();
    m_ghostMaterials.clear();
    m_surface.consumedHotspotKeys.clear();
    m_surface.facilityToHotspotKey.clear();
    m_surface.ghostPhiTheta.reset();
    m_surface.ghostSnappedIdx.reset();
    m_surface.routePending.reset();
}

engine::Object3D* SurfaceMode::ensureGhost(const world::PlanetObject& planet)
{
    if (m_objects.ghostMesh) {
        return m_objects.ghostMesh.get();
    }
    const engine::ObjectPtr templ = m_models.cached(QStringLiteral("extractor"));
    if (!m_view.hasScene() || !templ) {
        return nullptr; // the preview never starts a load
    }
    engine::CloneOptions options;
    // The preview changes colour and opacity in each frame; with shared materials those changes
    // would also show on the extractors already built.
    options.cloneMaterials = true;
    engine::ObjectPtr ghost = templ->clone(options);
    ghost->traverse([this](engine::Object3D& node) {
        node.renderOrder = 999;
        if (node.kind() != engine::ObjectKind::Mesh) {
            return;
        }
        for (const engine::MaterialPtr& material : static_cast<engine::Mesh&>(node).materials) {
            if (material) {
                material->transparent = true;
                material->opacity = 0.35f;
                // A see-through object that wrote depth would hide whatever is drawn behind it
                // afterwards. The opacity set above is just a start value, replaced by
                // updateGhost.
                material->depthWrite = false;
                m_ghostMaterials.push_back(material);
            }
        }
    });
    ghost->scale =
        vec3(markerBaseRadius(planet.radius) * static_cast<float>(m_calibration.extractor.scaleMul));
    m_view.context().scene->add(ghost);
    m_objects.ghostMesh = ghost;
    return ghost.get();
}

// The object is kept for reuse and merely made invisible. Clearing the angles and the snap matters
// as much: without it a click could still build where the preview last stood.
void SurfaceMode::hideGhost()
{
    if (m_objects.ghostMesh) {
        m_objects.ghostMesh->visible = false;
    }
    m_surface.ghostPhiTheta.reset();
    m_surface.ghostSnappedIdx.reset();
}

void SurfaceMode::updateGhost(const world::PlanetObject& planet)
{
    const world::RenderContext& ctx = m_view.context();
    if (!ctx.camera || !ctx.scene) {
        hideGhost();
        return;
    }
    // The pointer's ray against the planet's sphere: exact, and cheaper than its triangles.
    m_ghostRaycaster.setFromCamera(m_pointer(), *ctx.camera);
    const engine::Ray& ray = m_ghostRaycaster.ray;
    const std::optional<double> distance =
        engine::intersectRaySphere(glm::dvec3(ray.origin), glm::dvec3(ray.direction),
                                   glm::dvec3(planet.worldPos), static_cast<double>(planet.radius));
    if (!distance) {
        hideGhost();
        return;
    }
    const vec3 hit = ray.at(static_cast<float>(*distance));
    SurfaceAngles chosen = surfaceAngles(planet.worldPos, hit);
    // The snapping limit is 0.12 rad, about 6.9°, or 1.2 units along the surface of a planet of
    // radius 10. It shrinks with each nearer hotspot: with candidates at 0.10 and then 0.05 rad,
    // the first is taken, then replaced by the second. The comparison is strict, so of two equally
    // near ones the earlier wins.
    float best = 0.12f;
    std::optional<int> snapped;
    const vec3 u = glm::normalize(hit - planet.worldPos);
    for (int i = 0; i < static_cast<int>(m_objects.hotspotStates.size()); ++i) {
        const HotspotState& state = m_objects.hotspotStates[static_cast<std::size_t>(i)];
        // Hotspots held by a building are passed over, so the preview can't snap to them and
        // place() can't send their angles.
        if (state.resourceType != u"metal_ore" || m_surface.consumedHotspotKeys.contains(state.key)) {
            continue;
        }
        // Rounding can push the dot product of two unit vectors slightly above 1, where acos gives
        // NaN. NaN < best is false, so without the clamp a hotspot right under the pointer could
        // be missed.
        const float alpha = std::acos(std::clamp(glm::dot(state.normal, u), -1.0f, 1.0f));
        if (alpha < best) {
            best = alpha;
            snapped = i;
            // From here the angles are the hotspot's and no longer the pointer's; place() sends
            // them, so the building is requested on the hotspot itself.
            chosen = surfaceAngles(planet.worldPos, state.sprite->position);
        }
    }
    engine::Object3D* ghost = ensureGhost(planet);
    // As long as the extractor is not cached, no angles are stored below, and a click with the
    // mining tool ends in the notice instead of a request.
    if (!ghost) {
        return;
    }
    const ExtractorModelTuning& tuning = m_calibration.extractor;
    // surfacePoint already lifts the point by 2.5 %, and the model's offset comes on top. With
    // radius 10 and surfaceOffset 0.01 the preview stands at 10.25 + 0.1 = 10.35 from the centre.
    const vec3 base = surfacePoint(planet.worldPos, planet.radius, chosen.phi, chosen.theta);
    const vec3 outward = glm::normalize(base - planet.worldPos);
    ghost->visible = true;
    ghost->position = base + outward * (planet.radius * static_cast<float>(tuning.surfaceOffset));
    alignOutward(*ghost, outward);
    applyTuningTurns(*ghost, tuning);
    const engine::Color colour = snapped ? engine::Color(1.0f, 1.0f, 1.0f) : engine::Color::fromHex(0xFF3333);
    const float opacity = snapped ? 0.65f : 0.28f;
    for (const engine::MaterialPtr& material : m_ghostMaterials) {
        material->opacity = opacity;
        material->color = colour;
    }
    // With the clock in milliseconds one pulse lasts 2π / 0.006, about 1047 ms, and the factor
    // swings between 0.96 and 1.04. The scale is computed from the base radius each time, so the
    // swings don't add up.
    const double pulse = snapped ? 1.0 + 0.04 * std::sin(0.006 * m_clock()) : 1.0;
    ghost->scale = vec3(static_cast<float>(markerBaseRadius(planet.radius) * tuning.scaleMul * pulse));
    // The angles are stored even when nothing snapped; place() therefore asks for the snapped
    // index as well.
    m_surface.ghostPhiTheta = chosen;
    m_surface.ghostSnappedIdx = snapped;
}

void SurfaceMode::frameStep(double elapsed)
{
    const world::PlanetObject* planet = m_view.activePlanetObject();
    if (planet) {
        const world::RenderContext& ctx = m_view.context();
        const std::optional<vec3> star =
            ctx.starLight ? std::optional<vec3>(ctx.starLight->position) : std::nullopt;
        updateHotspotShading(planet, star, m_objects, m_surface);
        m_lamps.animateExtractorLamps(elapsed, m_objects);
        if (m_surface.selectedTool == toolMining && ctx.camera) {
            updateGhost(*planet);
            // Leaves before the code below, which would hide the preview again. Having no active
            // planet, another tool or no camera all lead there.
            return;
        }
    }
    // Checked first so that frames without a preview do no work.
    if ((m_objects.ghostMesh && m_objects.ghostMesh->visible) || m_surface.ghostPhiTheta) {
        hideGhost();
    }
}

bool SurfaceMode::handleSurfaceClick(const engine::Raycaster& ray)
{
    if (!m_surface.buildMode || (hooks.interiorOpen && hooks.interiorOpen())) {
        return false;
    }
    const world::PlanetObject* planet = m_view.activePlanetObject();
    if (!planet) {
        return false;
    }
    std::vector<engine::Object3D*> markers;
    markers.reserve(static_cast<std::size_t>(m_objects.facilityMarkers.size()));
    for (const engine::ObjectPtr& marker : std::as_const(m_objects.facilityMarkers)) {
        markers.push_back(marker.get());
    }
    // The search goes into descendants, so the nearest hit can be an inner mesh of a marker and
    // not the marker itself.
    const std::vector<engine::Intersection> hits = ray.intersectObjects(markers, true);
    const QString tool = m_surface.selectedTool.value_or(QString());
    if (!hits.empty()) {
        const engine::Intersection& nearest = hits.front();
        const std::optional<JsonId> facilityId = taggedFacilityId(*nearest.object);
        const std::string type = nearest.object->tagString("facilityType");
        // The admin pick comes before the tools: when it takes the click, nothing is opened,
        // deleted or routed.
        if (m_session.isAdminSession && hooks.adminFacilityPick && hooks.adminFacilityPick(nearest)) {
            return true;
        }
        if (tool.isEmpty()) {
            if (type == "mining_building" && facilityId) {
                m_surface.routePending.reset();
                callIfSet(hooks.openInterior, *facilityId);
            }
            // A click on a building without a tool is used up even when nothing opens, so the map
            // does not act on it too.
            return true;
        }
        if (tool == toolDelete) {
            if (facilityId) {
                demolish(*facilityId);
            }
            return true;
        }
        if (tool == toolRoute) {
            callIfSet(hooks.routeClick, nearest);
            return true;
        }
    }
    // Also reached when a marker was hit, since the mining tool has no branch above: a building in
    // front of the pointer does not block placement. The delete and route tools on empty ground
    // fall through to false, leaving the click to the map.
    if (tool == toolMining) {
        place();
        return true;
    }
    return false;
}

void SurfaceMode::place()
{
    if (m_placing) {
        return; // one placement at a time: a double click builds once
    }
    if (!m_surface.ghostSnappedIdx || !m_surface.ghostPhiTheta || !m_surface.activePlanetId) {
        showNotice(noHotspotNotice);
        return;
    }
    m_placing = true;
    const quint64 entry = m_entry;
    const SurfaceAngles angles = *m_surface.ghostPhiTheta;
    const QString failed = QStringLiteral("Construction impossible.");
    m_api.placeFacility(*m_surface.activePlanetId, toolMining, angles.phi, angles.theta)
        .then(this,
              [this, entry](const QJsonValue&) {
                  // Reset before the generation check: if the player left the surface meanwhile,
                  // the early return would otherwise keep the flag set and block later placements.
                  m_placing = false;
                  if (entry != m_entry) {
                      return; // that surface is no longer shown
                  }
                  // The tool has to go along with the preview; while it stayed selected, the next
                  // frame would show the preview again.
                  m_surface.selectedTool.reset();
                  callIfSet(m_hud.clearPaletteSelection);
                  hideGhost();
                  if (m_surface.selectedPlanet) {
                      refreshSurface(*m_surface.selectedPlanet);
                  }
              })
        .onFailed(this,
                  [this, failed](const ApiError& error) {
                      m_placing = false;
                      showNotice(error.message().isEmpty() ? failed : error.message(),
                                 QStringLiteral("error"));
                  })
        .onFailed(this, [this, failed] {
            m_placing = false;
            showNotice(failed, QStringLiteral("error"));
        });
}

void SurfaceMode::demolish(const JsonId& facilityId)
{
    // A second demand to delete the same building is ignored while the first is on its way;
    // different buildings can be deleted at the same time.
    if (!m_surface.selectedPlanet || m_demolishing.contains(facilityId)) {
        return;
    }
    // The hotspot shows again at once, unless another building still holds it.
    const std::optional<QString> key = m_surface.facilityToHotspotKey.contains(facilityId)
                                           ? std::optional(m_surface.facilityToHotspotKey.take(facilityId))
                                           : std::nullopt;
    if (key) {
        // take() has already removed this building's own claim, so the list holds the others. If
        // buildings A and B both hold key k, deleting A leaves k consumed; deleting B as well
        // frees it.
        const auto holders = m_surface.facilityToHotspotKey.values();
        if (!holders.contains(*key)) {
            m_surface.consumedHotspotKeys.remove(*key);
        }
    }
    m_demolishing.insert(facilityId);
    const quint64 entry = m_entry;
    const auto refused = [this, entry, facilityId, key](const QString& message) {
        // Done whatever surface is shown, so the building can be deleted again later. The claim,
        // by contrast, is restored just for the same entry: after a change of surface the two
        // containers no longer belong to this planet.
        m_demolishing.remove(facilityId);
        // The building stands: so does its claim on the hotspot.
        if (entry == m_entry && key) {
            m_surface.facilityToHotspotKey.insert(facilityId, *key);
            m_surface.consumedHotspotKeys.insert(*key);
        }
        showNotice(message.isEmpty() ? QStringLiteral("Démolition impossible.") : message,
                   QStringLiteral("error"));
    };
    m_api.demolishFacility(facilityId)
        .then(this,
              [this, entry, facilityId] {
                  // The marker stays in the scene until this refresh rebuilds the surface;
                  // demolish itself removes no object.
                  m_demolishing.remove(facilityId);
                  if (entry == m_entry && m_surface.selectedPlanet) {
                      refreshSurface(*m_surface.selectedPlanet);
                  }
              })
        .onFailed(this, [refused](const ApiError& error) { refused(error.message()); })
        .onFailed(this, [refused] { refused(QString()); });
}

} // namespace velmora::surface
