/*
 * Keeps the icon outlines in one table and serves them as keys or as SVG path text. iconPathData()
 * finds a key by walking the table, turns its elements into path fragments and joins them into a
 * single path. This works because each fragment, circle or literal, begins with its own absolute M
 * command, so none continues from where the previous one ended; a new outline must do the same.
 */
#include "icon_set.h"

namespace velmora {

const std::vector<IconDefinition>& iconSet()
{
    // The keys and path strings are literals and the table is built once, so references into it
    // stay valid for the program's run.
    static const std::vector<IconDefinition> icons = {
        {"credit", {IconCircle{12, 12, 9}, "M15.5 8.5a4 4 0 1 0 0 7", "M9 9h3M9 12h3M9 15h3"}},
        {"ore", {"M6 9L12 4l6 5-3 11H9Z", "M9 9l3 4 3-4", "M12 13v7"}},
        {"metal", {"M4 8h16l-3 12H7Z", "M4 8l3-4h10l3 4", "M9 12h6"}},
        {"water", {"M12 3C8 9 5 12 5 15a7 7 0 0 0 14 0C19 12 16 9 12 3Z", "M9 15a3 3 0 0 0 3 3"}},
        {"energy", {"M13 3L5 14h6l-2 7 10-12h-6Z"}},
        {"grain",
         {"M12 21V8", "M12 8C9 8 7 6 7 3c3 0 5 2 5 5", "M12 8c3 0 5-2 5-5-3 0-5 2-5 5", "M12 12C9 12 7 10 7 7",
          "M12 12c3 0 5-2 5-5", "M12 16C9 16 7 14 7 11", "M12 16c3 0 5-2 5-5"}},
        {"research", {IconCircle{11, 11, 6}, "M15.5 15.5L21 21", "M11 8v6M8 11h6"}},
        {"market", {"M3 6h18l-2 5H5Z", "M5 11v9h14V11", "M10 16h4"}},
        {"fleet", {"M3 17L12 4l9 13h-4L12 11 7 17Z", "M9 20h6"}},
        {"empire", {"M4 20h16", "M6 20V11H4l8-6 8 6h-2v9", "M10 20v-6h4v6"}},
        {"mine", {"M3 20h18", "M5 20L9 10h6l4 10", "M9 14h6", "M12 10V6M10 6h4"}},
        {"factory", {"M3 20V11l6 3V11l6 3V8h6v12Z", "M7 16v2M11 16v2M15 16v2M19 16v2"}},
        {"shield", {"M12 3l8 3v6c0 5-4 8-8 9-4-1-8-4-8-9V6Z", "M9 12l2 2 4-4"}},
        {"alert", {"M12 3l10 17H2Z", "M12 10v5M12 17v1"}},
        {"settings",
         {IconCircle{12, 12, 3},
          "M12 3v3M12 18v3M3 12h3M18 12h3M5.5 5.5l2.1 2.1M16.4 16.4l2.1 2.1M5.5 18.5l2.1-2.1M16.4 7.6l2.1-2.1"}},
        {"flag", {"M5 3v18", "M5 4h12l-3 4 3 4H5"}},
        {"user", {IconCircle{12, 8, 4}, "M4 21c0-5 4-7 8-7s8 2 8 7"}},
        {"clock", {IconCircle{12, 12, 9}, "M12 7v5l4 2"}},
        {"pulse", {"M3 12h4l2-6 4 12 2-6h6"}},
        {"rocket", {"M12 3c4 4 5 8 5 11h-4l-2 7-2-7H7c0-3 1-7 5-11Z", IconCircle{12, 10, 1.5}}},
        {"radar", {IconCircle{12, 12, 9}, IconCircle{12, 12, 5}, IconCircle{12, 12, 1.5}, "M12 12L20 7"}},
        {"lab", {"M9 3h6M11 3v6L6 18a3 3 0 0 0 3 4h6a3 3 0 0 0 3-4L13 9V3"}},
        {"plus", {"M12 5v14M5 12h14"}},
        {"chev", {"M9 6l6 6-6 6"}},
    };
    return icons;
}

QStringList iconKeys()
{
    QStringList keys;
    for (const IconDefinition& icon : iconSet()) {
        keys.append(QLatin1String(icon.key));
    }
    return keys;
}

QString iconPathData(const QString& key)
{
    for (const IconDefinition& icon : iconSet()) {
        if (key != QLatin1String(icon.key)) {
            continue;
        }
        QStringList parts;
        for (const IconElement& element : icon.elements) {
            // Two arcs are needed because SVG draws nothing for an arc that ends where it starts.
            // The credit circle {12, 12, 9} starts at x = 12 - 9 = 3 and becomes M3 12a9 9 0 1 0
            // 18 0a9 9 0 1 0 -18 0: 18 units to the right, then 18 back.
            if (const auto* circle = std::get_if<IconCircle>(&element)) {
                // A full circle as two half arcs, starting at its left point.
                parts.append(QStringLiteral("M%1 %2a%3 %3 0 1 0 %4 0a%3 %3 0 1 0 %5 0")
                                 .arg(circle->cx - circle->r)
                                 .arg(circle->cy)
                                 .arg(circle->r)
                                 .arg(2 * circle->r)
                                 .arg(-2 * circle->r));
            } else {
                // IconElement has two alternatives, so what is not a circle holds path text and
                // std::get finds it.
                parts.append(QLatin1String(std::get<const char*>(element)));
            }
        }
        return parts.join(u' ');
    }
    return {};
}

} // namespace velmora
