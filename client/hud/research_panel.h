#pragma once

#include "research_tree.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace velmora {

// One technology node as the tree view shows it. The fixed texts never
// change; the status and the price's colour follow each drawing.
class ResearchNodeState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(QString techId READ techId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    // "↳ " and the id in capitals.
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    // "250 ¢".
    Q_PROPERTY(QString costText READ costText CONSTANT)
    // Top-left corner inside the tree area.
    Q_PROPERTY(qreal x READ x CONSTANT)
    Q_PROPERTY(qreal y READ y CONSTANT)
    // "rt-done", "rt-available", "rt-poor" or "rt-locked".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The balance is below the cost, whatever the status.
    Q_PROPERTY(bool costPoor READ costPoor NOTIFY changed)

public:
    ResearchNodeState(const TechInfo& tech, QPointF position, QObject* parent);

    QString techId() const { return m_tech.id; }
    QString name() const { return m_tech.name; }
    QString code() const;
    QString description() const { return m_tech.description; }
    QString costText() const { return techCostText(m_tech.cost); }
    qreal x() const { return m_position.x(); }
    qreal y() const { return m_position.y(); }
    QString status() const { return m_status; }
    bool costPoor() const { return m_costPoor; }

    // Brings the node in line with the researched ids and the balance; says
    // something only when that changes what it shows.
    void update(const QStringList& researched, double balance);

signals:
    void changed();

private:
    TechInfo m_tech;
    QPointF m_position;
    QString m_status;
    bool m_costPoor = false;
};

// The research panel's content: the technology tree's nodes and edges. It
// outlives the views (the HUD's items are rebuilt at each installation) and
// goes back to "not drawn" when the HUD is removed. A drawing changes the
// nodes in place, so a view keeps its items, scroll and hover across the
// periodic refresh.
class ResearchPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the HUD frame")

    // False until the first drawing: the body shows "Chargement…" meanwhile.
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)
    // The placed technologies' nodes, in catalog order; the list never changes.
    Q_PROPERTY(QList<QObject*> nodes READ nodes CONSTANT)

public:
    explicit ResearchPanel(QObject* parent = nullptr);

    bool drawn() const { return m_drawn; }
    QList<QObject*> nodes() const { return m_nodes; }
    // The edges as last drawn (all waiting before the first drawing).
    const QList<TechEdge>& edges() const { return m_edges; }
    // The node of `techId`, or nullptr.
    ResearchNodeState* node(const QString& techId) const;

    // Draws the tree for the researched ids and the balance.
    void render(const QStringList& researched, double balance);
    // Back to the first look: not drawn, nothing researched.
    void reset();

public slots:
    // A click on a node: only a node that can be bought now asks for research.
    void nodeClicked(const QString& techId);

signals:
    void drawnChanged();
    // An edge's colour or dashes changed (never for an identical drawing).
    void edgesChanged();
    // The player asked to research `techId`.
    void researchRequested(const QString& techId);

private:
    void apply(const QStringList& researched, double balance);

    bool m_drawn = false;
    QList<QObject*> m_nodes;
    QList<TechEdge> m_edges;
};

} // namespace velmora
