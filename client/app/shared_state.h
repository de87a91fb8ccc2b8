#pragma once

#include "protocol_records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class QTimer;

namespace velmora {

// What the game screen knows of the signed-in player's session.
struct SessionState
{
    std::optional<EconomyState> ecoState;    // last economy answer
    std::optional<StarSystem> currentSystem; // the system on the map
    QTimer* autoRefreshTimer = nullptr;      // economy/research/stats, every 5000 ms
    QTimer* warehouseRefreshTimer = nullptr; // warehouse stock, every 3000 ms
    bool isAdminSession = false;
};

// A position on a planet: polar angle from +Y and azimuth from +X toward +Z, in radians.
struct SurfaceAngles
{
    double phi = 0.0;
    double theta = 0.0;
};

// The planet surface the player is looking at, and the build intent. The
// scene objects of the surface live with the surface module.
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

    // Hotspots taken by mining buildings, and which building took which.
    QSet<QString> consumedHotspotKeys;
    QHash<JsonId, QString> facilityToHotspotKey;
    // Where the placement preview stands, and the hotspot it snapped to
    // (an index into the surface's hotspot states).
    std::optional<SurfaceAngles> ghostPhiTheta;
    std::optional<int> ghostSnappedIdx;
    // The first facility picked by the route tool.
    std::optional<JsonId> routePending;
};

// What the administration tools hold over the scene.
struct AdminState
{
    bool extractorGizmoEnabled = false;                     // the transform gizmo is on
    QString extractorGizmoMode = QStringLiteral("translate"); // translate, rotate or scale
    QString gizmoTargetType = QStringLiteral("extractor");    // extractor, drone or lampes
    int gizmoTargetIdx = 0;                                  // index within the target's kind
    bool droneFrozen = false; // the drones stay where they are (the gizmo holds one)
};

} // namespace velmora
