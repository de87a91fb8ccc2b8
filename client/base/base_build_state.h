#pragma once

#include "engine/nodes.h"
#include "interior_module.h"
#include "json_read.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::base {

// The base builder's record for the running client: which interior is shown,
// the tool, the engine objects drawn for it, and the last known interior of
// every building opened since start. The client's composition root owns it.
struct BaseBuildState
{
    bool active = false;                    // an interior is shown
    std::optional<json::JsonId> facilityId; // the mining building shown
    int facilityLevel = 1;                  // its level when the interior was entered
    std::optional<QString> selectedTool;    // a placing type, `conveyor`, `delete`, or none
    std::optional<Cell> conveyorFrom;       // source cell of a conveyor being drawn

    // The placement preview body and the tool it was made for.
    std::shared_ptr<engine::Mesh> bbGhostMesh;
    QString bbGhostTool;
    // The conveyor preview line: made once, then only hidden and shown.
    std::shared_ptr<engine::Line> conveyorPreviewLine;
    // The interior group; every interior object is its child.
    std::shared_ptr<engine::Group> root;
    std::shared_ptr<engine::Mesh> floorMesh;
    std::shared_ptr<engine::Line> gridHelper;
    int halfExtent = 0;
    // The module bodies drawn now (pick targets of removing and linking), and
    // the status spheres.
    std::vector<std::shared_ptr<engine::Mesh>> activeMeshes;
    std::vector<std::shared_ptr<engine::Mesh>> statusIndicators;

    // Facility id → its interior as last known; entries are replaced, never removed.
    QHash<json::JsonId, QList<InteriorModule>> modulesByFac;
    bool saving = false; // a save request is in flight
};

} // namespace velmora::base
