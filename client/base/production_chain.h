#pragma once

#include "interior_module.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// The production chain of an interior: which cells conveyors wire, whether every
// chain type is present and wired, the status colour of each module, and the
// production estimate with the panel's texts built from it.
//
// Wiring looks only at cells, never at the order of types along the conveyors
// nor at a conveyor's direction; the game server applies the same rule when it
// decides whether the building produces.
namespace velmora::base {

// "{x},{z}" in plain decimal digits: a cell's key, the way a conveyor's
// `direction` names its target.
QString cellKey(qint64 x, qint64 z);

// Whether a conveyor's `direction` is exactly two decimal integers, each with an
// optional leading minus, joined by a comma: nothing before, between or after
// (a trailing newline too makes it malformed).
bool isWellFormedDirection(QStringView direction);

// The target of a well-formed `direction`, the integers read as written ("03" is
// 3, "-0" is 0); nothing when the text is malformed or a number does not fit in
// 64 bits.
std::optional<Cell> parseDirection(QStringView direction);

// The cells conveyors wire. Every conveyor with a well-formed `direction`
// (whatever its numbers' size) wires its source (x − 50, z − 50) and the key
// its `direction` writes. A module is wired when its own key "{x},{z}" is one of
// those keys: the text is compared as written, so "03,4" or "-0,0" wire no
// module, not even the one on (3, 4) or (0, 0). Such targets are left out of the
// set, which holds cells rather than texts only because a cell is cheaper to
// look up than a text is to build.
using WiringSet = QSet<Cell>;

WiringSet wiringSet(const QList<InteriorModule>& modules);

// Whether a module's own cell is in the wiring set.
bool isWired(const InteriorModule& module, const WiringSet& wiring);

struct ChainCheck
{
    QStringList missing; // chain types with no module, in chain order
    QStringList unwired; // present chain types none of whose modules is wired, in chain order
    bool complete = false;
};

ChainCheck checkChain(const QList<InteriorModule>& modules);

// The colour of a module's status sphere, first match wins.
enum class ModuleStatus {
    ChainComplete,   // #22C55E, every module of a complete chain
    Wired,           // #FBBF24, this module is wired
    TypeUnwired,     // #F97316, no module of its type is wired
    OtherOfTypeWired // #EF4444, another module of its type is wired, not this one
};

quint32 statusColour(ModuleStatus status);

// One status sphere: for every record that is not a conveyor and whose type is in
// the catalog, in list order. Works out the chain check itself.
struct StatusSphere
{
    qsizetype index; // of the record in the list
    ModuleStatus status;
    quint32 colour;
};

QList<StatusSphere> statusSpheres(const QList<InteriorModule>& modules);

// The panel's estimate; nothing of it is sent. Counts and rates are doubles
// holding whole numbers, so that absurd levels from the server cannot overflow.
struct ProductionEstimate
{
    qsizetype extractorCount = 0; // `extractor` records
    double meanLevel = 1;         // their mean level, 1 without any
    double perTick = 0;           // ⌊n × 10 × mean / 4⌋ in that order when complete, else 0
    double perMinute = 0;         // perTick × 12
};

ProductionEstimate estimateProduction(const QList<InteriorModule>& modules, bool chainComplete);

// The panel's status line.
struct StatusLine
{
    QString text; // "✓ Chaîne complète — production active", "Manque : …" or "Relier via convoyeur : …"
    bool ok = false;
};

StatusLine statusLine(const ChainCheck& chain);

// "+{perMinute}/min" (plain digits) when the chain is complete, else "— inactif".
QString productionRateText(const ProductionEstimate& estimate, bool chainComplete);

// "{perTick}/tick · {count} foreuse(s) nv.{level}" with the mean level rounded to the
// nearest integer, halves up; nothing when the chain is not complete.
std::optional<QString> productionDetailText(const ProductionEstimate& estimate, bool chainComplete);

// Records of one type, conveyors included for the conveyor type (the tool
// buttons' counts).
qsizetype countOfType(const QList<InteriorModule>& modules, QStringView type);

// "INTÉRIEUR — Bâtiment minier Nv.{level}".
QString panelTitle(int facilityLevel);

// The conveyor tool's hint: "Source ({x}, {z}) — cliquer sur destination" while a
// source is pending, else "Cliquer sur un module source, puis destination".
QString conveyorHint(const std::optional<Cell>& source);

} // namespace velmora::base
