#pragma once

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The module records of a mining building's interior, as the base builder keeps
// them: read from the server's answers, edited locally, written back whole.
//
// Reading normalises once, so that every rule downstream works on plain values:
// a record the rules cannot place on the grid (no text `moduleType`, or `x`/`z`
// not an integer) is dropped and can therefore never be saved; everything else
// is kept, including module types this client does not know, which go back to
// the server as they came.
namespace velmora::base {

// One cell of the interior grid, or a stored position (a conveyor's is its
// source cell + (50, 50)).
struct Cell
{
    qint64 x = 0;
    qint64 z = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

inline size_t qHash(const Cell& cell, size_t seed = 0)
{
    return qHashMulti(seed, cell.x, cell.z);
}

// One interior record after normalisation.
struct InteriorModule
{
    // The server's id. Modules made here carry "mod_" + milliseconds until a save
    // answer replaces the list; two made in one millisecond share it, so no rule
    // ever looks at it and it is never sent.
    QString id;
    QString moduleType;               // catalog type, or any other text kept as is
    qint64 x = 0;                     // module: its cell; conveyor: source x + 50
    qint64 z = 0;                     // module: its cell; conveyor: source z + 50
    qint64 level = 1;                 // at least 1
    std::optional<QString> direction; // conveyor target "{x},{z}" as written; none for modules

    friend bool operator==(const InteriorModule&, const InteriorModule&) = default;
};

// Reads one record: nothing when it is not an object, has no text `moduleType`, or
// its `x` or `z` is not an integer (integral JSON numbers up to 2^53 in size).
// `level` that is absent, not such an integer or below 1 reads as 1; a `direction`
// that is not text reads as none; `id` is kept when text (a number as its digits).
std::optional<InteriorModule> readInteriorModule(const QJsonValue& value);

// Reads every entry of an array, dropping the unreadable ones, in array order.
QList<InteriorModule> readInteriorModules(const QJsonArray& array);

// The `modules` list of a load or save answer; nothing when the answer has no
// `modules` array, which callers treat as a failed request (an answer without
// the list must never read as an empty interior).
std::optional<QList<InteriorModule>> readModulesAnswer(const QJsonObject& answer);

// One save entry: `moduleType`, `x`, `z`, `level`, `direction` (null for
// modules), never the id.
QJsonObject writeInteriorModule(const InteriorModule& module);

// The save request's body, {"modules": [...]}, in list order.
QJsonObject writeSaveBody(const QList<InteriorModule>& modules);

// The provisional id of a record made at `epochMs` (wall clock).
QString provisionalId(qint64 epochMs);

} // namespace velmora::base
