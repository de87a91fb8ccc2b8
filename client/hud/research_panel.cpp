/*
 * Keeps one state object per placed technology and a list of edges, and brings both in line with
 * the researched ids and balance handed to render(). Both render() and reset() go through apply(),
 * which stores new values before signalling, and the drawn flag follows once the content is
 * current. A click travels the other way: it is checked against the node's current status and
 * leaves as researchRequested, without changing the panel.
 */
#include "research_panel.h"

namespace velmora {

ResearchNodeState::ResearchNodeState(const TechInfo& tech, QPointF position, QObject* parent)
    : QObject(parent), m_tech(tech), m_position(position)
{
    // An empty m_status matches no status, so this call fills both fields: a 250-credit technology
    // without prerequisites starts as rt-poor.
    update({}, 0);
}

QString ResearchNodeState::code() const
{
    return QStringLiteral("↳ ") + m_tech.id.toUpper();
}

void ResearchNodeState::update(const QStringList& researched, double balance)
{
    const QString status = techStatus(m_tech, researched, balance);
    // Written so that a balance that is not a number shows the price as too dear.
    const bool poor = !(balance >= m_tech.cost);
    if (status == m_status && poor == m_costPoor) {
        return;
    }
    m_status = status;
    m_costPoor = poor;
    emit changed();
}

ResearchPanel::ResearchPanel(QObject* parent) : QObject(parent)
{
    for (const TechInfo& tech : techCatalog()) {
        // A technology without a position gets no node, so node() returns nullptr for its id.
        if (const std::optional<QPointF> position = techTreePosition(tech.id)) {
            m_nodes.append(new ResearchNodeState(tech, *position, this));
        }
    }
    m_edges = techEdges({});
}

ResearchNodeState* ResearchPanel::node(const QString& techId) const
{
    for (QObject* object : m_nodes) {
        // The cast holds because the constructor appends nothing but ResearchNodeState objects.
        auto* state = static_cast<ResearchNodeState*>(object);
        if (state->techId() == techId) {
            return state;
        }
    }
    return nullptr;
}

void ResearchPanel::apply(const QStringList& researched, double balance)
{
    for (QObject* object : m_nodes) {
        static_cast<ResearchNodeState*>(object)->update(researched, balance);
    }
    QList<TechEdge> edges = techEdges(researched);
    if (edges != m_edges) {
        m_edges = std::move(edges);
        emit edgesChanged();
    }
}

void ResearchPanel::render(const QStringList& researched, double balance)
{
    apply(researched, balance);
    if (!m_drawn) {
        m_drawn = true;
        emit drawnChanged();
    }
}

void ResearchPanel::reset()
{
    apply({}, 0);
    if (m_drawn) {
        m_drawn = false;
        emit drawnChanged();
    }
}

void ResearchPanel::nodeClicked(const QString& techId)
{
    const ResearchNodeState* state = node(techId);
    if (m_drawn && state && state->status() == u"rt-available") {
        emit researchRequested(techId);
    }
}

} // namespace velmora
