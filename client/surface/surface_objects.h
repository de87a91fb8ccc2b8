#pragma once

#include "engine/material.h"
#include "engine/nodes.h"
#include "engine/object3d.h"
#include "engine/raycaster.h"
#include "engine/texture.h"
#include "json_read.h"
#include "route_geometry.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace velmora::surface {

// One resource hotspot's sprite and what its per-frame shading needs.
struct HotspotState
{
    std::shared_ptr<engine::Sprite> sprite; // tagged resourceType and hotspotKey
    std::shared_ptr<engine::SpriteMaterial> material;
    QString resourceType;
    QString key;               // "<planet id>:<resource type>:<index>"
    engine::vec3 normal{0.0f}; // unit vector from the planet centre to the sprite
    float baseScale = 0.0f;    // R · (0.22 + 0.12 · richness)
    float baseOpacityDark = 0.0f;
    float baseOpacityLight = 0.0f;
    std::shared_ptr<engine::Texture> darkTex;
    std::shared_ptr<engine::Texture> lightTex;
    double planetLuma = 0.5; // mean luminance of the planet's texture, 0…1
};

// What the admin gizmo needs to turn an extractor's transform back into its tuning.
struct ExtractorGizmoContext
{
    engine::vec3 basePos{0.0f};    // the surface point B under the building
    engine::vec3 outward{0.0f};    // unit vector from the planet centre through B
    float planetRadius = 0.0f;     // R
    float markerBaseRadius = 0.0f; // max(0.07, 0.09 · R)
    float faceTurn = 0.0f;         // radians turned about `outward` toward the route partner
};

// The parts of an extractor marker that the lamps' animation and the admin
// tools reach without searching the marker's tree.
struct MarkerParts
{
    std::vector<std::shared_ptr<engine::Mesh>> lampMeshes;
    std::vector<std::shared_ptr<engine::Sprite>> lampHalos;
    std::vector<std::shared_ptr<engine::Line>> lightningArcs;
    engine::ObjectPtr lampesGroup;    // the lamps piece's root inside the marker, or null
    engine::ObjectPtr lightningGroup; // holds the arcs
    ExtractorGizmoContext gizmoContext;
};

// The surface's objects in the scene: they exist from one rebuild to the next
// clear, and go with the scene.
struct SurfaceObjects
{
    QHash<JsonId, engine::ObjectPtr> facilityMarkers; // facility id → marker
    QHash<JsonId, MarkerParts> markerParts;           // facility id → its extractor's parts
    QHash<JsonId, engine::ObjectPtr> routeLines;      // route id → line
    std::vector<DroneEntry> droneMeshes;              // one per drawn route
    std::vector<std::shared_ptr<engine::Sprite>> resourceHotspots;
    std::vector<HotspotState> hotspotStates; // same order as resourceHotspots
    engine::ObjectPtr ghostMesh;             // the placement preview, made once and reused
};

} // namespace velmora::surface
