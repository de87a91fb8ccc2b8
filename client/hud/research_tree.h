#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// One technology the player can buy.
struct TechInfo
{
    QString id;
    QString name;
    QString description;
    QString icon; // a pictograph; catalog data the tree does not draw
    int cost = 0; // credits
    // The ids researched first ("requires"; the word is taken in C++).
    QStringList prerequisites;
    QString unlocks; // what it opens up in the game
};

// Every technology, in the tree's order.
const QList<TechInfo>& techCatalog();

// The top-left corner of `id`'s node inside the tree area; none for a
// technology the tree does not place.
std::optional<QPointF> techTreePosition(const QString& id);

// Node measures and the tree area, in pixels.
inline constexpr qreal techNodeWidth = 220;
inline constexpr qreal techNodeMinHeight = 140;
inline constexpr qreal techTreeWidth = 480;
inline constexpr qreal techTreeHeight = 500;

// How a node stands for the researched ids and the balance: "rt-done",
// "rt-available", "rt-poor" or "rt-locked".
QString techStatus(const TechInfo& tech, const QStringList& researched, double balance);

// The price text of a technology ("250 ¢").
QString techCostText(int cost);

// One curve of the tree, from a prerequisite's node to the technology's.
struct TechEdge
{
    QString from;
    QString to;
    QPointF start; // middle of the prerequisite's lower edge at its minimum height
    QPointF end;   // middle of the technology's upper edge
    QColor color;
    bool dashed = false;

    bool operator==(const TechEdge&) const = default;
};

// The edges for the researched ids: for each technology in catalog order one
// per prerequisite, in order; edges with an end the tree does not place are
// left out.
QList<TechEdge> techEdges(const QStringList& researched);

} // namespace velmora
