#pragma once

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace velmora {

// One outline element of an icon, in its 24 × 24 unit box (y downwards).
struct IconCircle
{
    double cx, cy, r;
};
using IconElement = std::variant<IconCircle, const char*>; // a circle or SVG path data

// The HUD's line icons: key → outline elements. Nothing is ever filled.
struct IconDefinition
{
    const char* key;
    std::vector<IconElement> elements;
};

// Every icon, in catalogue order.
const std::vector<IconDefinition>& iconSet();

// The keys of iconSet(), in order.
QStringList iconKeys();

// All elements of the icon `key` as one SVG path (circles become two arcs),
// ready for a stroked path in the 24-unit box; empty for an unknown key.
QString iconPathData(const QString& key);

// Stroke width of every icon, in units of its 24-unit box.
inline constexpr double iconStrokeUnits = 1.6;

} // namespace velmora
