#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

namespace velmora {

class ResearchPanel;

// The curves and end dots of the technology tree, painted once into a texture
// behind the nodes. Moving it (the panel's scrolling) reuses that texture; it
// paints again only when an edge's colour or dashes change. Takes no clicks.
class ResearchEdges : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velmora::ResearchPanel* panel READ panel WRITE setPanel NOTIFY panelChanged)
    // How many times the edges were painted: benchmarks and tests check that
    // scrolling and unchanged refreshes cost no painting.
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit ResearchEdges(QQuickItem* parent = nullptr);

    ResearchPanel* panel() const { return m_panel; }
    void setPanel(ResearchPanel* panel);
    int paintCount() const { return m_paintCount; }

    void paint(QPainter* painter) override;

signals:
    void panelChanged();
    void painted();

private:
    QPointer<ResearchPanel> m_panel;
    QMetaObject::Connection m_edgesConnection;
    int m_paintCount = 0;
};

} // namespace velmora
