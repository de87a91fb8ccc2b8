#pragma once

#include "base_build_state.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>
#include <functional>

class QQuickItem;

namespace velmora::base {

// What the tool panel shows for an interior, as plain values for its view:
//   title, statusText, statusOk,
//   rateText, rateOk, detailText ("" without a complete chain),
//   tools: [{tool, label, color "#rrggbb", count, active}] in catalog order,
//   conveyorSelected, conveyorPending, conveyorHint,
//   deleteActive, hint.
QVariantMap basePanelContent(const QList<InteriorModule>& modules, int facilityLevel,
                             const std::optional<QString>& selectedTool,
                             const std::optional<Cell>& conveyorFrom);

// The interior's tool panel: drawn whole from BaseBuildState into the game
// screen's `base-build-overlay` while an interior is open, gone otherwise.
class BaseBuildPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    Q_PROPERTY(QVariantMap content READ content NOTIFY changed)

public:
    explicit BaseBuildPanel(const BaseBuildState& state, QObject* parent = nullptr);
    ~BaseBuildPanel() override;

    // The panel's buttons: a tool (a type id or "delete"), and the way back.
    std::function<void(const QString& tool)> onToolClick;
    std::function<void()> onExit;

    // Where the panel goes: returns the overlay, or null while there is none.
    // `engine` builds the panel's view.
    void setOverlay(std::function<QQuickItem*()> findOverlay, QQmlEngine* engine);

    QVariantMap content() const { return m_content; }
    // The view currently drawn, if any.
    QQuickItem* view() const;

public slots:
    // Redraws the panel from the state: hidden and emptied while closed.
    void drawPanel();
    void toolClicked(const QString& tool);
    void exitClicked();

signals:
    void changed();

private:
    void dropView();

    const BaseBuildState& m_state;
    std::function<QQuickItem*()> m_findOverlay;
    QQmlEngine* m_engine = nullptr;
    QPointer<QQuickItem> m_view;
    QVariantMap m_content;
};

} // namespace velmora::base
