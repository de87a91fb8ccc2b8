/*
 * Paints the links between technologies as curves with a dot at both ends, reading the edges from
 * the attached research panel at each paint. Attaching a panel, or a signal that its edges
 * changed, only schedules a repaint; the drawing itself happens later in paint(). No copy of the
 * edges is kept here.
 */
#include "research_edges.h"

#include "research_panel.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

ResearchEdges::ResearchEdges(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    // The item takes no clicks or hover, so they can reach the items beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void ResearchEdges::setPanel(ResearchPanel* panel)
{
    if (m_panel == panel) {
        return;
    }
    // Drops the previous panel's link first, or its later changes would still cause repaints here.
    disconnect(m_edgesConnection);
    m_panel = panel;
    if (m_panel) {
        m_edgesConnection = connect(m_panel, &ResearchPanel::edgesChanged, this, [this] { update(); });
    }
    update();
    emit panelChanged();
}

void ResearchEdges::paint(QPainter* painter)
{
    // Counted and signalled before the panel test, so a paint without a panel counts too.
    ++m_paintCount;
    emit painted();
    if (!m_panel) {
        return;
    }
    const QList<TechEdge>& edges = m_panel->edges();
    painter->setRenderHint(QPainter::Antialiasing);

    // Every curve first, then every end dot over them.
    painter->setOpacity(0.7);
    painter->setBrush(Qt::NoBrush);
    for (const TechEdge& edge : edges) {
        // Both control points lie at half height, so the curve leaves and arrives vertically. From
        // (0, 0) to (40, 100) they are (0, 50) and (40, 50).
        const qreal middle = (edge.start.y() + edge.end.y()) / 2;
        QPainterPath path(edge.start);
        path.cubicTo(QPointF(edge.start.x(), middle), QPointF(edge.end.x(), middle), edge.end);
        constexpr qreal width = 1.5;
        QPen pen(edge.color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        if (edge.dashed) {
            // Dash lengths count in pen widths: 5 px on, 3 px off.
            pen.setDashPattern({5 / width, 3 / width});
        }
        painter->setPen(pen);
        painter->drawPath(path);
    }
    painter->setOpacity(0.6);
    // Without a pen the dots have no outline and keep their radius of 2.5.
    painter->setPen(Qt::NoPen);
    for (const TechEdge& edge : edges) {
        painter->setBrush(edge.color);
        painter->drawEllipse(edge.start, 2.5, 2.5);
        painter->drawEllipse(edge.end, 2.5, 2.5);
    }
}

} // namespace velmora
