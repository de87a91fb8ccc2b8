/*
 * Turns the state of an interior into a flat map of display values and keeps one QML view of it
 * under an overlay item that is looked up again on each draw. drawPanel rebuilds the whole map and
 * announces it before it touches the view, which is given the panel object when it is made. Clicks
 * return through toolClicked and exitClicked to two callbacks; the panel holds the state by const
 * reference and does not edit it. Until setOverlay has run, a draw refreshes the map but shows
 * nothing.
 */
#include "base_build_panel.h"

#include "module_catalog.h"
#include "production_chain.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantList>

namespace velmora::base {

namespace {

const QString toolDelete = QStringLiteral("delete");
const QString panelHint = QStringLiteral("Survol pour prévisualiser · Clic pour placer · ✕ pour supprimer");

QString rgbText(quint32 colour)
{
    // The zero fill keeps six digits for colours with a small red part: 0x00a0ff becomes #00a0ff,
    // not #a0ff.
    return QStringLiteral("#%1").arg(colour, 6, 16, QLatin1Char('0'));
}

} // namespace

QVariantMap basePanelContent(const QList<InteriorModule>& modules, int facilityLevel,
                             const std::optional<QString>& selectedTool,
                             const std::optional<Cell>& conveyorFrom)
{
    const ChainCheck chain = checkChain(modules);
    const StatusLine status = statusLine(chain);
    const ProductionEstimate estimate = estimateProduction(modules, chain.complete);
    QVariantList tools;
    for (const ModuleKind& kind : moduleCatalog()) {
        tools.append(QVariantMap{{QStringLiteral("tool"), kind.type},
                                 {QStringLiteral("label"), kind.label},
                                 {QStringLiteral("color"), rgbText(kind.colour)},
                                 {QStringLiteral("count"), static_cast<int>(countOfType(modules, kind.type))},
                                 {QStringLiteral("active"), selectedTool == kind.type}});
    }
    // The pending flag and the hint both depend on this, so a source cell still in the state shows
    // nothing while another tool is selected.
    const bool conveyorSelected = selectedTool && isConveyor(*selectedTool);
    return QVariantMap{
        {QStringLiteral("title"), panelTitle(facilityLevel)},
        {QStringLiteral("statusText"), status.text},
        {QStringLiteral("statusOk"), status.ok},
        {QStringLiteral("rateText"), productionRateText(estimate, chain.complete)},
        {QStringLiteral("rateOk"), chain.complete},
        {QStringLiteral("detailText"), productionDetailText(estimate, chain.complete).value_or(QString())},
        {QStringLiteral("tools"), tools},
        {QStringLiteral("conveyorSelected"), conveyorSelected},
        {QStringLiteral("conveyorPending"), conveyorSelected && conveyorFrom.has_value()},
        {QStringLiteral("conveyorHint"), conveyorSelected ? conveyorHint(conveyorFrom) : QString()},
        {QStringLiteral("deleteActive"), selectedTool == toolDelete},
        {QStringLiteral("hint"), panelHint},
    };
}

BaseBuildPanel::BaseBuildPanel(const BaseBuildState& state, QObject* parent) : QObject(parent), m_state(state)
{}

BaseBuildPanel::~BaseBuildPanel()
{
    // The view's QObject parent is the overlay, so without this it could outlive the panel it was
    // given. If the overlay went first, the QPointer is already null and the delete does nothing.
    delete m_view.data();
}

void BaseBuildPanel::setOverlay(std::function<QQuickItem*()> findOverlay, QQmlEngine* engine)
{
    m_findOverlay = std::move(findOverlay);
    m_engine = engine;
}

QQuickItem* BaseBuildPanel::view() const
{
    return m_view;
}

void BaseBuildPanel::dropView()
{
    // The panel's own buttons call in here: let their handlers finish first.
    if (m_view) {
        m_view->setVisible(false);
        // Detached at once, because the deletion waits for the event loop and the old view would
        // otherwise stay in the overlay beside its replacement.
        m_view->setParentItem(nullptr);
        m_view->deleteLater();
    }
    m_view = nullptr;
}

void BaseBuildPanel::drawPanel()
{
    QQuickItem* overlay = m_findOverlay ? m_findOverlay() : nullptr;
    // An active flag without a building counts as closed, which keeps the dereference of
    // facilityId below valid.
    if (!m_state.active || !m_state.facilityId) {
        m_content.clear();
        emit changed();
        dropView();
        if (overlay) {
            overlay->setVisible(false);
            overlay->setEnabled(false);
        }
        return;
    }
    // A building with no entry yet gives an empty list, so the panel is drawn with no modules.
    const QList<InteriorModule> modules = m_state.modulesByFac.value(*m_state.facilityId);
    m_content = basePanelContent(modules, m_state.facilityLevel, m_state.selectedTool, m_state.conveyorFrom);
    emit changed();
    if (!overlay) {
        return;
    }
    // The overlay itself takes no clicks: only the panel's own surface does.
    overlay->setVisible(true);
    overlay->setEnabled(true);
    // A view already in this overlay is kept and learns of new content through changed(). Another
    // overlay, or a view destroyed with its old one, leads to a new view.
    if (m_view && m_view->parentItem() == overlay) {
        return;
    }
    dropView();
    if (!m_engine) {
        return;
    }
    QQmlComponent component(
        m_engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Base/BaseBuildPanelView.qml")));
    // Passed at creation, the panel is already set when the view's bindings are first evaluated.
    QObject* made =
        component.createWithInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(this)}});
    m_view = qobject_cast<QQuickItem*>(made);
    if (!m_view) {
        qWarning("base build panel: %s", qPrintable(component.errorString()));
        // Creation can succeed with a root that is not a QQuickItem; that object has no owner yet
        // and would leak. On a failed creation this deletes null.
        delete made;
        return;
    }
    // The item parent makes the view appear in the overlay, the QObject parent makes the overlay
    // own it; setting one does not set the other.
    m_view->setParentItem(overlay);
    m_view->setParent(overlay);
}

void BaseBuildPanel::toolClicked(const QString& tool)
{
    if (onToolClick) {
        onToolClick(tool);
    }
}

void BaseBuildPanel::exitClicked()
{
    if (onExit) {
        onExit();
    }
}

} // namespace velmora::base
