#pragma once

// Short ways to write interior lists in the base builder's tests.

#include "interior_module.h"

#include <QList>
#include <QString>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velmora::base {

inline void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << '(' << cell.x << ", " << cell.z << ')';
}

inline void PrintTo(const InteriorModule& m, std::ostream* out)
{
    *out << '{' << m.id.toStdString() << ' ' << m.moduleType.toStdString() << " (" << m.x << ", " << m.z
         << ") nv." << m.level << ' ' << (m.direction ? '"' + m.direction->toStdString() + '"' : "null")
         << '}';
}

} // namespace velmora::base

namespace velmora::base::sample {

inline InteriorModule module(const char* type, qint64 x, qint64 z, qint64 level = 1)
{
    return InteriorModule{QStringLiteral("srv"), QString::fromUtf8(type), x, z, level, std::nullopt};
}

// A conveyor leaving cell (fromX, fromZ), stored there + 50, with `direction` as given.
inline InteriorModule conveyor(qint64 fromX, qint64 fromZ, std::optional<QString> direction)
{
    return InteriorModule{QStringLiteral("srv"), QStringLiteral("conveyor"), fromX + 50, fromZ + 50, 1,
                          std::move(direction)};
}

inline InteriorModule conveyor(qint64 fromX, qint64 fromZ, const char* direction)
{
    return conveyor(fromX, fromZ, std::optional<QString>(QString::fromUtf8(direction)));
}

// One module of each chain type on a row of cells, none wired:
// extractor (0, 0), foundry (1, 0), constructor (2, 0), landing pad (3, 0).
inline QList<InteriorModule> fourTypes()
{
    return {module("extractor", 0, 0), module("foundry", 1, 0), module("constructor", 2, 0),
            module("landing_pad", 3, 0)};
}

// fourTypes() linked into a complete chain: extractor → foundry, constructor → pad.
inline QList<InteriorModule> completeChain()
{
    return fourTypes() + QList<InteriorModule>{conveyor(0, 0, "1,0"), conveyor(2, 0, "3,0")};
}

} // namespace velmora::base::sample
