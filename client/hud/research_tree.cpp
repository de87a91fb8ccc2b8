/*
 * Holds the fixed technology catalog and derives from it what the tree shows: positions, status
 * names, price texts and coloured edges. Catalog and positions are joined by id alone, so an id
 * must be spelled the same in both, and a prerequisite must name another entry's id. Status and
 * edges are worked out afresh from the researched ids on each call.
 */
#include "research_tree.h"

#include "css_color.h"

#include <algorithm>

namespace velmora {

const QList<TechInfo>& techCatalog()
{
    // Built on the first call and kept for the program's run, so the returned reference stays
    // valid.
    static const QList<TechInfo> catalog{
        {QStringLiteral("basic_transport"),
         QStringLiteral("Transport Réseau"),
         QStringLiteral("Construire des routes de transport entre bâtiments."),
         QStringLiteral("🔗"),
         250,
         {},
         QStringLiteral("route")},
        {QStringLiteral("metallurgy"),
         QStringLiteral("Métallurgie"),
         QStringLiteral("Fondre le minerai en métal raffiné dans des forges."),
         QStringLiteral("⚙️"),
         500,
         {QStringLiteral("basic_transport")},
         QStringLiteral("smelter")},
        {QStringLiteral("logistics"),
         QStringLiteral("Hub Logistique"),
         QStringLiteral("Construire des dépôts qui amplifient la production connectée."),
         QStringLiteral("🏭"),
         400,
         {QStringLiteral("basic_transport")},
         QStringLiteral("depot")},
        {QStringLiteral("advanced_mining"),
         QStringLiteral("Extraction Avancée"),
         QStringLiteral("Extracteurs niveau 2 : +50 % de production de minerai."),
         QStringLiteral("⛏"),
         700,
         {QStringLiteral("metallurgy")},
         QStringLiteral("extractor_upgrade")},
    };
    return catalog;
}

std::optional<QPointF> techTreePosition(const QString& id)
{
    // With nodes 220 wide and 140 high at least, the right column ends at 260 + 220 = 480 and the
    // last row at 360 + 140 = 500, the size of the tree area.
    if (id == u"basic_transport") {
        return QPointF(130, 0);
    }
    if (id == u"metallurgy") {
        return QPointF(0, 180);
    }
    if (id == u"logistics") {
        return QPointF(260, 180);
    }
    if (id == u"advanced_mining") {
        return QPointF(0, 360);
    }
    return std::nullopt;
}

QString techStatus(const TechInfo& tech, const QStringList& researched, double balance)
{
    // Checked first: a researched technology counts as done even if a prerequisite is absent from
    // the list or the balance is below its cost.
    if (researched.contains(tech.id)) {
        return QStringLiteral("rt-done");
    }
    // An empty prerequisite list passes, so basic_transport is never locked.
    const bool ready = std::all_of(tech.prerequisites.cbegin(), tech.prerequisites.cend(),
                                   [&researched](const QString& id) { return researched.contains(id); });
    if (!ready) {
        return QStringLiteral("rt-locked");
    }
    // Equal counts as affordable; a balance that is not a number never does.
    return balance >= tech.cost ? QStringLiteral("rt-available") : QStringLiteral("rt-poor");
}

QString techCostText(int cost)
{
    return QString::number(cost) + QStringLiteral(" ¢");
}

QList<TechEdge> techEdges(const QStringList& researched)
{
    static const QColor bothDone = cssColor(u"#22d3ee");
    static const QColor next = cssColor(u"#1e4a6e");
    static const QColor waiting = cssColor(u"#0f1e30");
    QList<TechEdge> edges;
    for (const TechInfo& tech : techCatalog()) {
        const std::optional<QPointF> to = techTreePosition(tech.id);
        for (const QString& from : tech.prerequisites) {
            const std::optional<QPointF> origin = techTreePosition(from);
            if (!to || !origin) {
                continue;
            }
            TechEdge edge;
            edge.from = from;
            edge.to = tech.id;
            // From basic_transport at (130, 0) to metallurgy at (0, 180) the curve runs from (240,
            // 140) to (110, 180).
            edge.start = *origin + QPointF(techNodeWidth / 2, techNodeMinHeight);
            edge.end = *to + QPointF(techNodeWidth / 2, 0);
            // The prerequisite decides first: while it is missing, the edge keeps the waiting
            // colour even if the technology itself is listed.
            if (!researched.contains(from)) {
                edge.color = waiting;
            } else if (researched.contains(tech.id)) {
                edge.color = bothDone;
            } else {
                edge.color = next;
                edge.dashed = true;
            }
            edges.append(edge);
        }
    }
    return edges;
}

} // namespace velmora
