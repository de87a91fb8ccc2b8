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
}

} // namespace velmora
