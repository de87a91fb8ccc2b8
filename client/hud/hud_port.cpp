/*
 * Fills a port's function slots with lambdas that forward to one HUD frame. Most pass their
 * arguments straight on; the surface sync instead reads the surface state and either shows or
 * clears the surface HUD. The lambdas hold raw pointers, so the frame and the surface state must
 * outlive every call made through the port.
 */
#include "hud_port.h"

#include "hud_frame.h"

namespace velmora {

void connectHudPort(HudPort& port, HudFrame& frame)
{
    HudFrame* hud = &frame;
    port.installHud = [hud](const HudCallbacks& callbacks) { hud->installHud(callbacks); };
    port.removeHud = [hud] { hud->removeHud(); };
    port.setSurfaceHudMode = [hud](bool on) { hud->setSurfaceHudMode(on); };
    port.showAdminButton = [hud](std::function<void()> onClick) { hud->showAdminButton(std::move(onClick)); };
    port.setPlayerBlock = [hud](const QString& name) { hud->setPlayerBlock(name); };
    port.updateResourceCounters = [hud](const std::optional<EconomyState>& state) {
        hud->updateResourceCounters(state);
    };
    port.renderWarehouseCells = [hud](const QList<InventoryLine>& lines) {
        hud->renderWarehouseCells(lines);
    };
    port.clearPaletteSelection = [hud] { hud->clearPaletteSelection(); };
    port.showPlacementCost = [hud](const QString& type, double balance) {
        hud->showPlacementCost(type, balance);
    };
    port.renderResearchPanel = [hud](const QStringList& unlockedTechs, double credits) {
        hud->renderResearchPanel(unlockedTechs, credits);
    };
    port.showPlanetBar = [hud](const QString& name) { hud->showPlanetBar(name); };
    port.hidePlanetBar = [hud] { hud->hidePlanetBar(); };
    port.hidePlanetPanel = [hud] { hud->hidePlanetPanel(); };
}

void connectSurfaceHud(HudPort& port, HudFrame& frame, const SurfaceState& surface,
                       std::function<bool()> interiorActive)
{
    HudFrame* hud = &frame;
    // Held by pointer so that each sync sees the state of that moment, not a copy from connection
    // time.
    const SurfaceState* state = &surface;
    port.syncSurfaceHud = [hud, state,
                           interiorActive = std::move(interiorActive)](const PlanetRecord& planet) {
        // Both ids must be set before they are compared, so two missing ids never match. An empty
        // interiorActive counts as no interior, since calling it would throw.
        const bool shown = state->buildMode && state->activePlanetId && planet.id &&
                           *state->activePlanetId == *planet.id && !(interiorActive && interiorActive());
        if (shown) {
            hud->setSurfaceHudMode(true);
            hud->renderPlanetPanel(planet, state->planetStats, state->facilities);
        } else {
            // Syncing a planet other than the active one also lands here, ending surface mode and
            // dropping the palette selection.
            hud->hidePlanetPanel();
            hud->clearPaletteSelection();
            hud->setSurfaceHudMode(false);
        }
    };
}

} // namespace velmora
