#pragma once

#include "protocol_records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora {

// The player's intents that the HUD hands back to the account flow.
struct HudCallbacks
{
    std::function<void(const QString& tool)> onCardSelect;
    std::function<void()> onPlacementCancel;
    std::function<void(const QString& techId)> onResearchTech;
    std::function<void()> onEnterSurface;
    std::function<void()> onExitSurface;
    std::function<void()> onLogout;
};

// What the account flow asks of the HUD. Each entry may be empty while the
// part that provides it is not installed; callers then skip it.
struct HudPort
{
    std::function<void(const HudCallbacks&)> installHud;
    std::function<void()> removeHud;
    std::function<void(bool on)> setSurfaceHudMode;
    std::function<void(std::function<void()> onClick)> showAdminButton;
    std::function<void(const QString& companyName)> setPlayerBlock;
    std::function<void(const std::optional<EconomyState>&)> updateResourceCounters;
    std::function<void(const QList<InventoryLine>&)> renderWarehouseCells;
    std::function<void(const QStringList& unlockedTechs, double credits)> renderResearchPanel;
    std::function<void(const QString& facilityType, double balance)> showPlacementCost;
    std::function<void()> clearPaletteSelection;
    // The planet bar under the top bar: shown with a planet's name, hidden (cells emptied).
    std::function<void(const QString& planetName)> showPlanetBar;
    std::function<void()> hidePlanetBar;
    // The planet panel: hidden; brought in line with a refreshed planet
    // (surface mode of the HUD on or off with it).
    std::function<void()> hidePlanetPanel;
    std::function<void(const PlanetRecord& planet)> syncSurfaceHud;
    // Redraws the tutorial card from the game state.
    std::function<void()> renderTutorial;
    // The game notice: text and kind ("info", "success", "error").
    std::function<void(const QString& text, const QString& kind)> showGameNotice;
};

// What the account flow asks of the 3D world, the surface and the admin tools.
struct WorldPort
{
    std::function<void()> loadStarSystem;
    // The game screen ended: the star system's load (and its retries) stop.
    std::function<void()> stopStarSystemLoad;
    std::function<bool(const JsonId& planetId)> planetObjectExists;
    std::function<void(const PlanetRecord&)> enterSurfaceMode;
    std::function<void()> exitSurfaceMode;
    std::function<void(const PlanetRecord&)> refreshSurface;
    std::function<void(const QString& templateKey)> ensureSurfaceModelTemplate;
    std::function<void()> openAdminOverlay;
};

// Calls `fn` with `args` when it is set.
template <typename Fn, typename... Args> void callIfSet(const Fn& fn, Args&&... args)
{
    if (fn) {
        fn(std::forward<Args>(args)...);
    }
}

} // namespace velmora
