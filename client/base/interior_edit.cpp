/*
 * Works out the module list that follows a tool's click, on copies and never in the list passed
 * in. A conveyor is a record of its own in the same list, tied to its source only by a shift of 50
 * on both axes, which removing, linking and the preview all rely on. Lookups take the first match,
 * so list order counts when records share a position.
 */
#include "interior_edit.h"

#include "interior_geometry.h"
#include "module_catalog.h"
#include "production_chain.h"

namespace velmora::base {

namespace {

Cell storedCell(const InteriorModule& module)
{
    return {module.x, module.z};
}

// Where the outgoing conveyor of the module on `cell` is stored.
Cell outgoingConveyorCell(Cell cell)
{
    // Source (2, -1) gives (52, 49). On the widest floor cells run from -24 to 24, so the lowest
    // result is 26, off the floor. linkPreviewEnd and conveyorBar subtract the same 50 and must
    // change with it.
    return {cell.x + 50, cell.z + 50};
}

bool hasConveyorAt(const QList<InteriorModule>& modules, Cell stored)
{
    for (const InteriorModule& module : modules) {
        if (isConveyor(module.moduleType) && storedCell(module) == stored) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isOccupied(const QList<InteriorModule>& modules, Cell cell)
{
    for (const InteriorModule& module : modules) {
        if (!isConveyor(module.moduleType) && storedCell(module) == cell) {
            return true;
        }
    }
    return false;
}

// The pointer leads into the caller's list and holds only while that list is alive and unchanged.
const InteriorModule* recordAt(const QList<InteriorModule>& modules, Cell stored)
{
    for (const InteriorModule& module : modules) {
        if (storedCell(module) == stored) {
            return &module;
        }
    }
    return nullptr;
}

std::optional<QList<InteriorModule>> placeModule(const QList<InteriorModule>& modules, QStringView type,
                                                 Cell cell, int halfExtent, qint64 epochMs)
{
    if (!isChainType(type) || !isValidCell(cell, halfExtent) || isOccupied(modules, cell)) {
        return std::nullopt;
    }
    QList<InteriorModule> placed = modules;
    placed.append({provisionalId(epochMs), type.toString(), cell.x, cell.z, 1, std::nullopt});
    return placed;
}

QList<InteriorModule> removeAt(const QList<InteriorModule>& modules, Cell stored)
{
    const InteriorModule* picked = recordAt(modules, stored);
    // Without the conveyor test, picking the bar stored at (52, 49) would also drop a conveyor
    // stored at (102, 99).
    const bool dropsOutgoing = picked && !isConveyor(picked->moduleType);
    const Cell outgoing = outgoingConveyorCell(stored);
    QList<InteriorModule> kept;
    kept.reserve(modules.size());
    for (const InteriorModule& module : modules) {
        const Cell at = storedCell(module);
        const bool dropped =
            at == stored || (dropsOutgoing && isConveyor(module.moduleType) && at == outgoing);
        if (!dropped) {
            kept.append(module);
        }
    }
    return kept;
}

LinkResult linkClick(const QList<InteriorModule>& modules, Cell picked, const std::optional<Cell>& source,
                     qint64 epochMs)
{
    const InteriorModule* module = recordAt(modules, picked);
    // The pending source is handed back, so a click that misses does not lose it.
    if (!module || isConveyor(module->moduleType)) {
        return {LinkOutcome::Ignored, source, std::nullopt};
    }
    if (!source) {
        return {LinkOutcome::SourceSet, picked, std::nullopt};
    }
    if (*source == picked) {
        return {LinkOutcome::SourceCleared, std::nullopt, std::nullopt};
    }
    const Cell stored = outgoingConveyorCell(*source);
    // Checked only on the second click, so a module that already feeds another can still become
    // the source; the refusal then clears it.
    if (hasConveyorAt(modules, stored)) {
        return {LinkOutcome::Refused, std::nullopt, std::nullopt};
    }
    QList<InteriorModule> linked = modules;
    // The position encodes the source and the direction names the target: linking (0, 0) to (3, 2)
    // stores (50, 50) with "3,2".
    linked.append(
        {provisionalId(epochMs), QString(conveyorType), stored.x, stored.z, 1, cellKey(picked.x, picked.z)});
    return {LinkOutcome::Linked, std::nullopt, linked};
}

Cell linkPreviewEnd(const QList<InteriorModule>& modules, Cell stored)
{
    const InteriorModule* module = recordAt(modules, stored);
    if (module && isConveyor(module->moduleType)) {
        return {stored.x - 50, stored.z - 50};
    }
    return stored;
}

} // namespace velmora::base
