#pragma once

#include "base_build_state.h"
#include "engine/raycaster.h"
#include "interior_scene.h"
#include "interior_store.h"
#include "ports.h"
#include "shared_state.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {
class ApiClient;
namespace world {
class SystemView;
} // namespace world
} // namespace velmora

namespace velmora::base {

// What the interior asks of the parts around it; an empty entry is skipped.
struct BaseBuildHooks
{
    // Redraws the tool panel from the state (hides it when closed).
    std::function<void()> drawPanel;
    // Reloads the surface of a planet (after leaving by the exit button).
    std::function<void(const PlanetRecord&)> refreshSurface;
};

// The interior of a mining building, shown below the active planet in the
// map's scene: entering and leaving, the floor and the camera's flight, the
// module bodies, the clicks of each tool and the previews under the pointer.
// Loads and saves go through its InteriorStore.
class BaseBuildMode : public QObject
{
    Q_OBJECT

public:
    BaseBuildMode(ApiClient& api, SurfaceState& surface, world::SystemView& view, HudPort& hud,
                  BaseBuildState& state, QObject* parent = nullptr);
    ~BaseBuildMode() override;

    BaseBuildHooks hooks;

    // Opens the interior of a mining building of the surface shown.
    void enterInterior(const json::JsonId& facilityId);
    // Closes it: the camera flies back to where it was (aimed at the planet)
    // and the surface reloads, unless told otherwise.
    void leaveInterior(bool restoreCamera = true, bool refreshSurface = true);
    // A click on the map while the interior is open; true when it took the
    // click (every click while open: nothing behind the interior gets it).
    bool interiorClick(const engine::Raycaster& ray);
    // The previews under the pointer, once per frame.
    void frameStep();
    // A tool button of the panel: the tool, and no pending conveyor source.
    void selectTool(const QString& tool);
    // The scene is going: nothing of the interior stays, the cache does.
    void resetOnTeardown();

    bool isOpen() const { return m_state.active; }
    const BaseBuildState& state() const { return m_state; }
    InteriorStore& store() { return m_store; }
    // The wall clock in milliseconds for provisional ids (tests set their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The pointer in normalised device coordinates (the map keeps it).
    void setPointerSource(std::function<engine::vec2()> pointer) { m_pointer = std::move(pointer); }

signals:
    // The module bodies were drawn again (tests, benchmarks).
    void modulesDrawn();

private:
    // The interior closes: its visit ends and its objects leave the scene.
    void dropInterior();
    const QList<InteriorModule>& shownList() const;
    void redrawModules();
    void drawPanel();
    void commit(QList<InteriorModule> modules);
    std::optional<engine::vec3> floorHit(const engine::Ray& ray) const;
    const engine::Intersection* nearestBody(const engine::Raycaster& ray);
    void previewConveyor();
    void previewPlacement(const QString& tool);
    void showPreviewLine(const engine::vec3& from, const engine::vec3& to);
    void restoreZoomLimit();

    ApiClient& m_api;
    SurfaceState& m_surface;
    world::SystemView& m_view;
    HudPort& m_hud;
    BaseBuildState& m_state;
    InteriorStore m_store;
    std::unique_ptr<InteriorLooks> m_looks; // made on first use, kept for the run
    std::function<qint64()> m_clock;
    std::function<engine::vec2()> m_pointer;
    bool m_bodiesShown = false;           // the visit's list has come (or failed to)
    std::optional<float> m_zoomMaxBefore; // the zoom limit raised while open

    // Kept between frames so that the previews allocate nothing.
    engine::Raycaster m_previewRay;
    std::vector<engine::Object3D*> m_pickTargets;
    std::vector<engine::Intersection> m_hits;
};

} // namespace velmora::base
