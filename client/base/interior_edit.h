#pragma once

#include "interior_module.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// The editing rules of an interior: placing, removing and linking modules. Each
// takes the shown building's list and returns what changes; the caller stores a
// new list, redraws and saves.
//
// Records are found by their stored coordinates, never by id: the provisional
// ids of two records made in one millisecond are equal.
namespace velmora::base {

// The notice of a refused link, shown in info style.
inline const QString alreadyLinkedNotice = QStringLiteral("Ce module a déjà un convoyeur sortant.");

// Whether a module that is not a conveyor stands on the cell (conveyors occupy
// no cell; the placement preview turns red on an occupied cell).
bool isOccupied(const QList<InteriorModule>& modules, Cell cell);

// The first record stored at these coordinates, or nullptr.
const InteriorModule* recordAt(const QList<InteriorModule>& modules, Cell stored);

// Places a module of a placing type (extractor, foundry, constructor,
// landing_pad) on a cell: the list followed by the new record, level 1, no
// direction, id provisionalId(epochMs). Nothing (a silent refusal) when
// |x| ≥ halfExtent or |z| ≥ halfExtent, when the cell is occupied, or when the
// type is not a placing type.
std::optional<QList<InteriorModule>> placeModule(const QList<InteriorModule>& modules, QStringView type,
                                                 Cell cell, int halfExtent, qint64 epochMs);

// Removes what a picked body stands for: every record stored at its
// coordinates and, when the first of them is a module, its outgoing conveyor
// (stored at + (50, 50)). Conveyors that end on the removed module stay;
// picking a conveyor's bar removes that conveyor alone.
QList<InteriorModule> removeAt(const QList<InteriorModule>& modules, Cell stored);

enum class LinkOutcome {
    Ignored,       // nothing or a conveyor was picked: nothing changes
    SourceSet,     // the picked module becomes the pending source
    SourceCleared, // the source itself was picked again
    Refused,       // the source already has an outgoing conveyor: show alreadyLinkedNotice
    Linked,        // a conveyor from the source to the picked module was added
};

struct LinkResult
{
    LinkOutcome outcome = LinkOutcome::Ignored;
    std::optional<Cell> source;                   // the pending source after the click
    std::optional<QList<InteriorModule>> modules; // the new list, only when Linked
};

// One click of the conveyor tool on a picked body with stored coordinates
// `picked`, with `source` the pending source cell. A Linked conveyor is stored at
// source + (50, 50) with `direction` "{px},{pz}". Any module may feed any other;
// several conveyors may end at one module; a source already feeding anything,
// even through a conveyor with a malformed `direction`, is refused.
LinkResult linkClick(const QList<InteriorModule>& modules, Cell picked, const std::optional<Cell>& source,
                     qint64 epochMs);

// The end of the conveyor preview line when the pointer is over a body with
// stored coordinates `stored`: the cell of the record there, or for a conveyor
// its source cell (stored − 50).
Cell linkPreviewEnd(const QList<InteriorModule>& modules, Cell stored);

} // namespace velmora::base
