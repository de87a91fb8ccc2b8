#pragma once

#include "protocol_records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QTimer;

namespace velmora {

// What the game screen knows of the signed-in player's session.
struct SessionState
{
    std::optional<EconomyState> ecoState;     // last economy answer
    std::optional<StarSystem> currentSystem;  // the system on the map
    QTimer* autoRefreshTimer = nullptr;       // economy/research/stats, every 5000 ms
    QTimer* warehouseRefreshTimer = nullptr;  // warehouse stock, every 3000 ms
    bool isAdminSession = false;
};

// The planet surface the player is looking at, and the build intent.
struct SurfaceState
{
    bool buildMode = false;
    std::optional<JsonId> activePlanetId;       // set while surface mode shows a planet
    std::optional<PlanetRecord> selectedPlanet; // the planet picked on the map
    std::optional<QString> selectedTool;        // mining_building, route or delete
    QList<Facility> facilities;
    QList<SurfaceRoute> routes;
    std::optional<PlanetStats> planetStats;
    std::optional<QStringList> research;
    bool tutorialOpen = false;
    int tutorialStepIdx = 0;
};

} // namespace velmora
