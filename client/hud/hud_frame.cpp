/*
 * Holds the state behind the HUD's views and turns clicks and keys into changes of that state,
 * signals and calls to the host. installHud resets the state, stores the host's callbacks and
 * starts listening for keys; removeHud undoes this. Two fields steer much of the rest:
 * m_openFlyout names the one flyout panel that is open, and m_paletteSelection the chosen build
 * card or "delete". Clicks and keys that drop the selection go through cancelSelection, which also
 * tells the host. Callbacks are copied before they are called, because one may remove the HUD and
 * so replace m_callbacks.
 */
#include "hud_frame.h"

#include "build_palette.h"
#include "hud_tables.h"
#include "planet_panel.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace velmora {

namespace {

const QString placeholderDash = QStringLiteral("—");
const QString placeholderAvatar = QStringLiteral("?");

// The counters as they stand before the first economy answer.
QVariantList initialCounters()
{
    QVariantList list;
    for (const ResourceCounter& counter : resourceCounters()) {
        list.append(QVariantMap{{QStringLiteral("key"), counter.key},
                                {QStringLiteral("icon"), counter.icon},
                                {QStringLiteral("color"), counter.color},
                                {QStringLiteral("value"), placeholderDash},
                                {QStringLiteral("rate"), QString()}});
    }
    return list;
}

// The first character a reader sees (a whole grapheme, so that accented or
// composed initials stay whole).
QString firstGrapheme(const QString& text)
{
    // An "e" followed by a combining accent is two code units but one grapheme, so both are kept.
    // When no boundary lies past the start, the first code unit is taken, which for an empty text
    // is nothing.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

// True for items of any input kind: text fields and areas, and the controls
// that take keys of their own (sliders, check boxes, combo and spin boxes),
// or anything inside one of them (an editable combo box's field, say).
bool isInputItem(const QQuickItem* item)
{
    // Qt keeps these classes private, so they are matched by name; inherits() also accepts types
    // derived from them.
    static const char* const inputClasses[] = {
        "QQuickTextInput",   "QQuickTextEdit", "QQuickSlider",   "QQuickRangeSlider", "QQuickCheckBox",
        "QQuickRadioButton", "QQuickSwitch",   "QQuickComboBox", "QQuickSpinBox",     "QQuickDial"};
    // A null item, when nothing has the focus, skips the loop and counts as no input.
    for (; item; item = item->parentItem()) {
        for (const char* className : inputClasses) {
            if (item->inherits(className)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

HudFrame::HudFrame(QObject* parent) : QObject(parent)
{
    resetState();
    // Views read the tree through the `research` property; it stays ours.
    QQmlEngine::setObjectOwnership(&m_research, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_empire, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_market, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_link, QQmlEngine::CppOwnership);
    connect(&m_research, &ResearchPanel::researchRequested, this, [this](const QString& techId) {
        if (m_installed) {
            const std::function<void(const QString&)> research = m_callbacks.onResearchTech;
            callIfSet(research, techId);
        }
    });
}

HudFrame::~HudFrame()
{
    if (m_window && m_filtering) {
        m_window->removeEventFilter(this);
    }
}

// The key filter sits on the window while a HUD is installed, and m_filtering records whether it
// is there. The window may be set before or after installHud: whichever comes second installs the
// filter. Null just detaches the old window.
void HudFrame::setWindow(QQuickWindow* window)
{
    if (m_window && m_filtering) {
        m_window->removeEventFilter(this);
        m_filtering = false;
    }
    m_window = window;
    if (m_window && m_installed) {
        m_window->installEventFilter(this);
        m_filtering = true;
    }
}

// Sets the frame's fields without emitting its own signals; installHud and removeHud announce them
// afterwards. m_leftReserve is left alone, since setLeftReserve works without a HUD.
void HudFrame::resetState()
{
    m_callbacks = {};
    m_surfaceMode = false;
    m_openFlyout.clear();
    m_counters = initialCounters();
    m_playerName = placeholderDash;
    m_avatarText = placeholderAvatar;
    m_adminVisible = false;
    m_adminAction = nullptr;
    m_planetBarVisible = false;
    m_planetName = placeholderDash;
    m_warehouseCells.clear();
    m_paletteState.clear();
    m_paletteSelection.clear();
    m_placementActive = false;
    m_lockedTypes.clear();
    // No research is known yet, so each card that some technology unlocks starts locked. With the
    // present tables that is "route": "mining_building" needs no technology and "warehouse" has no
    // card.
    for (const FacilityInfo& info : facilityCatalog()) {
        if (!info.category.isEmpty() && unlockedByResearch(info.type)) {
            m_lockedTypes.append(info.type);
        }
    }
    m_placementIcon.clear();
    m_placementColor.clear();
    m_placementName = QStringLiteral("Mode placement");
    m_placementHint = QStringLiteral("▶ Clique sur la planète pour placer");
    m_placementCost = placeholderDash;
    m_placementBalance = placeholderDash;
    m_research.reset();
    m_empire.reset();
    m_market.reset();
    m_planetPanelHidden = true;
    m_planetPanel = QVariantMap{{QStringLiteral("name"), placeholderDash},
                                {QStringLiteral("kind"), placeholderDash},
                                {QStringLiteral("filled"), false}};
}

// A second call while installed is ignored, its callbacks included. installedChanged goes out
// last, so views that appear on it find the reset state in place.
void HudFrame::installHud(const HudCallbacks& callbacks)
{
    if (m_installed) {
        return;
    }
    // Every element starts from its first look, whatever an earlier session left.
    resetState();
    m_callbacks = callbacks;
    m_installed = true;
    if (m_window && !m_filtering) {
        m_window->installEventFilter(this);
        m_filtering = true;
    }
    emit surfaceModeChanged();
    emit openFlyoutChanged();
    emit countersChanged();
    emit playerChanged();
    emit adminVisibleChanged();
    emit planetBarChanged();
    emit paletteChanged();
    emit planetPanelChanged();
    emit installedChanged();
}

void HudFrame::removeHud()
{
    if (!m_installed) {
        return;
    }
    if (m_window && m_filtering) {
        m_window->removeEventFilter(this);
    }
    m_filtering = false;
    // Has to run before resetState clears m_openFlyout, which tells whether the empire panel is
    // live.
    endEmpireIfOpen();
    m_installed = false;
    resetState();
    // Sent ahead of the frame's other signals, the reverse of installHud, so views learn that the
    // HUD is gone before they are told of the placeholders.
    emit installedChanged();
    emit surfaceModeChanged();
    emit openFlyoutChanged();
    emit countersChanged();
    emit playerChanged();
    emit adminVisibleChanged();
    emit planetBarChanged();
    emit paletteChanged();
    emit planetPanelChanged();
}

// Switching off closes the open flyout and the palette even when the mode was off already.
// surfaceModeChanged follows them, and goes out on a real change alone.
void HudFrame::setSurfaceHudMode(bool on)
{
    if (!m_installed) {
        return;
    }
    const bool changed = m_surfaceMode != on;
    m_surfaceMode = on;
    if (!on) {
        if (!m_openFlyout.isEmpty()) {
            closeFlyoutPanel(m_openFlyout);
        }
        closeBuildPalette();
    }
    if (changed) {
        emit surfaceModeChanged();
    }
}

QString HudFrame::surfaceButtonText() const
{
    return m_surfaceMode ? QStringLiteral("← SORTIR DE LA SURFACE") : QStringLiteral("ENTRER EN SURFACE →");
}

void HudFrame::showAdminButton(std::function<void()> onClick)
{
    if (!m_installed) {
        return;
    }
    // One action per button: a repeated admin check must not stack them.
    m_adminAction = std::move(onClick);
    if (!m_adminVisible) {
        m_adminVisible = true;
        emit adminVisibleChanged();
    }
}

void HudFrame::setPlayerBlock(const QString& name)
{
    if (!m_installed) {
        return;
    }
    // A company without a name keeps the placeholders rather than a blank badge.
    if (name.isEmpty()) {
        m_playerName = placeholderDash;
        m_avatarText = placeholderAvatar;
    } else {
        m_playerName = name;
        m_avatarText = firstGrapheme(name).toUpper();
    }
    emit playerChanged();
}

// Works from the current counters, so one for which counterValue gives an empty text keeps its
// last value, or the dash if it had none. The rate is not touched here, and a missing state leaves
// the counters alone.
void HudFrame::updateResourceCounters(const std::optional<EconomyState>& state)
{
    if (!m_installed || !state) {
        return;
    }
    QVariantList counters = m_counters;
    for (QVariant& entry : counters) {
        QVariantMap map = entry.toMap();
        const QString value = counterValue(map.value(QStringLiteral("key")).toString(), *state);
        if (!value.isEmpty()) {
            map.insert(QStringLiteral("value"), value);
        }
        entry = map;
    }
    m_counters = counters;
    emit countersChanged();
}

// Works with or without a HUD. A negative width becomes 0, and an unchanged one emits nothing.
void HudFrame::setLeftReserve(qreal width)
{
    width = std::max<qreal>(0, width);
    if (width != m_leftReserve) {
        m_leftReserve = width;
        emit leftReserveChanged();
    }
}

void HudFrame::showPlanetBar(const QString& planetName)
{
    if (!m_installed) {
        return;
    }
    m_planetBarVisible = true;
    m_planetName = planetName;
    emit planetBarChanged();
}

void HudFrame::hidePlanetBar()
{
    if (!m_installed) {
        return;
    }
    m_planetBarVisible = false;
    // Keeps one planet's stock from showing when the bar opens for the next one, before
    // renderWarehouseCells has run.
    m_warehouseCells.clear();
    emit planetBarChanged();
}

void HudFrame::renderWarehouseCells(const QList<InventoryLine>& lines)
{
    if (!m_installed) {
        return;
    }
    m_warehouseCells = velmora::warehouseCells(lines);
    emit planetBarChanged();
}

// Sets the selection and the bar without checking locks or calling the host; cardClicked does
// both. A type missing from the catalog is still selected, but the bar's texts stay as they were.
void HudFrame::selectPaletteEntry(const QString& type)
{
    if (!m_installed || type.isEmpty()) {
        return;
    }
    m_paletteSelection = type;
    // Demolish mode has no placement to show: the bar goes away with the
    // card's selection.
    m_placementActive = type != u"delete";
    if (const std::optional<FacilityInfo> info = facilityInfo(type); info && m_placementActive) {
        m_placementIcon = info->icon;
        m_placementColor = info->color;
        m_placementName = QStringLiteral("Mode — ") + info->label;
        if (type == u"route") {
            m_placementHint = QStringLiteral("▶ Clique sur 2 installations pour tracer la route");
            m_placementCost = QStringLiteral("Gratuit");
            m_placementBalance.clear();
        } else {
            // Cost and balance wait for showPlacementCost.
            m_placementHint = QStringLiteral("▶ Clique sur un gisement pour placer");
        }
    }
    emit paletteChanged();
}

// Does not call the host; cancelSelection is the variant that does.
void HudFrame::clearPaletteSelection()
{
    if (m_paletteSelection.isEmpty() && !m_placementActive) {
        return;
    }
    // The bar's texts stay for the next selection to overwrite.
    m_paletteSelection.clear();
    m_placementActive = false;
    emit paletteChanged();
}

// The host is called even when nothing was selected, and after the clearing, so its callback sees
// no selection. The callback is copied because it may remove the HUD: resetState would then
// destroy the stored function while it runs.
void HudFrame::cancelSelection()
{
    clearPaletteSelection();
    const std::function<void()> cancel = m_callbacks.onPlacementCancel;
    callIfSet(cancel);
}

void HudFrame::showPlacementCost(const QString& type, double balance)
{
    const std::optional<FacilityInfo> info = facilityInfo(type);
    if (!m_installed || !info) {
        return;
    }
    // Selecting comes first because it rewrites the bar's texts, for a route the cost and balance
    // too. For "mining_building" and a balance of 1000.5 the lines below then give −300 ¢ and
    // 700.5 ¢. The balance after may be negative; nothing is refused here.
    selectPaletteEntry(type);
    m_placementCost = QStringLiteral("\u2212%1 ¢").arg(info->cost);
    m_placementBalance = QStringLiteral("Solde après : %1 ¢").arg(plainCredits(balance - info->cost));
    emit paletteChanged();
}

// Builds the locked list anew from the researched technologies. Once "basic_transport" is among
// them, typesUnlockedBy gives "route" and the list goes from ["route"] to empty. An equal list
// returns early, without a signal.
void HudFrame::applyResearchLocks(const QStringList& researched)
{
    if (!m_installed) {
        return;
    }
    const QStringList unlocked = typesUnlockedBy(researched);
    QStringList locked;
    for (const FacilityInfo& info : facilityCatalog()) {
        if (!info.category.isEmpty() && unlockedByResearch(info.type) && !unlocked.contains(info.type)) {
            locked.append(info.type);
        }
    }
    if (locked == m_lockedTypes) {
        return;
    }
    // Worked out before the old list is replaced: a selection counts as lost when this very call
    // locks it. An empty selection and "delete" are no catalog types, so they are not lost.
    const bool selectionLost =
        !m_lockedTypes.contains(m_paletteSelection) && locked.contains(m_paletteSelection);
    m_lockedTypes = locked;
    emit paletteChanged();
    // A card locked under the player's hand gives its selection up.
    if (selectionLost) {
        cancelSelection();
    }
}

void HudFrame::renderResearchPanel(const QStringList& researched, double balance)
{
    if (!m_installed) {
        return;
    }
    applyResearchLocks(researched);
    m_research.render(researched, balance);
}

void HudFrame::renderMarketPanel(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                                 const WarehouseInventories& inventories, double tickSeconds,
                                 MarketPanel::DeleteAction onDelete)
{
    if (m_installed) {
        m_market.render(market, routes, inventories, tickSeconds, std::move(onDelete));
    }
}

// Reads the fixed tables, not the session's state: "lockable" says that some technology unlocks
// the card, while m_lockedTypes says whether it is locked now. Entries without a category, such as
// the warehouse, are left out.
QVariantList HudFrame::paletteCards() const
{
    QVariantList list;
    for (const FacilityInfo& info : facilityCatalog()) {
        if (info.category.isEmpty()) {
            continue;
        }
        list.append(QVariantMap{{QStringLiteral("type"), info.type},
                                {QStringLiteral("icon"), info.icon},
                                {QStringLiteral("label"), info.label},
                                {QStringLiteral("prod"), info.prod},
                                {QStringLiteral("cost"), QString::number(info.cost) + u'¢'},
                                {QStringLiteral("color"), info.color},
                                {QStringLiteral("category"), info.category},
                                {QStringLiteral("lockable"), unlockedByResearch(info.type)}});
    }
    return list;
}

// A click on the selected card cancels it. "delete" has no catalog entry, so it is refused here
// and goes through demolishClicked.
void HudFrame::cardClicked(const QString& type)
{
    const std::optional<FacilityInfo> info = facilityInfo(type);
    if (!m_installed || !info || info->category.isEmpty() || m_lockedTypes.contains(type)) {
        return;
    }
    if (m_paletteSelection == type) {
        cancelSelection();
        return;
    }
    // Selected before the host is told, so that a showPlacementCost called from the callback is
    // not overwritten by the selection's own texts.
    selectPaletteEntry(type);
    const std::function<void(const QString&)> select = m_callbacks.onCardSelect;
    callIfSet(select, type);
}

// Works like a card: a second click cancels, and the host receives "delete" through the same
// onCardSelect callback.
void HudFrame::demolishClicked()
{
    if (!m_installed) {
        return;
    }
    if (demolishActive()) {
        cancelSelection();
        return;
    }
    selectPaletteEntry(QStringLiteral("delete"));
    const std::function<void(const QString&)> select = m_callbacks.onCardSelect;
    callIfSet(select, QStringLiteral("delete"));
}

void HudFrame::placementCancelClicked()
{
    if (m_installed) {
        cancelSelection();
    }
}

void HudFrame::exitSurfaceClicked()
{
    if (m_installed) {
        const std::function<void()> exit = m_callbacks.onExitSurface;
        callIfSet(exit);
    }
}

void HudFrame::toggleFlyoutPanel(const QString& id)
{
    if (!m_installed || !isFlyoutPanel(id)) {
        return;
    }
    const bool wasOpen = m_openFlyout == id;
    // Needs the old m_openFlyout, so it comes before the clear. With "empire" open, toggling
    // "market" ends the empire panel and opens the market with a single openFlyoutChanged;
    // toggling "empire" again leaves nothing open.
    endEmpireIfOpen();
    m_openFlyout.clear();
    if (!wasOpen) {
        m_openFlyout = id;
        if (id == u"empire") {
            // Started before openFlyoutChanged, so the hook set by installEmpirePanel has put the
            // list back to loading when views show the panel.
            callIfSet(startEmpirePanel);
        }
    }
    emit openFlyoutChanged();
}

// `id` may refer to m_openFlyout itself, as when handleShortcut passes it, so it must not be read
// after the clear.
void HudFrame::closeFlyoutPanel(const QString& id)
{
    if (!m_installed || !isFlyoutPanel(id) || m_openFlyout != id) {
        return;
    }
    endEmpireIfOpen();
    m_openFlyout.clear();
    emit openFlyoutChanged();
}

void HudFrame::endEmpireIfOpen()
{
    if (m_openFlyout == u"empire") {
        callIfSet(endEmpirePanel);
    }
}

void HudFrame::dockClicked(const QString& action)
{
    if (action == u"build") {
        toggleBuildPalette();
    } else {
        // Actions other than "build" are taken as flyout ids; toggleFlyoutPanel ignores those that
        // isFlyoutPanel does not accept.
        toggleFlyoutPanel(action);
    }
}

// m_paletteState goes from empty to "open", then "closing", then back to empty. A toggle during
// "closing" opens the palette again, and a finishPaletteClosing that arrives after that changes
// nothing.
void HudFrame::toggleBuildPalette()
{
    // The BUILD button ignores the pointer outside surface mode; this guard
    // keeps any other caller to the same rule.
    if (!m_installed || !m_surfaceMode) {
        return;
    }
    if (m_paletteState == u"open") {
        closeBuildPalette();
        return;
    }
    m_paletteState = QStringLiteral("open");
    emit paletteChanged();
}

void HudFrame::closeBuildPalette()
{
    if (m_paletteState != u"open") {
        return;
    }
    m_paletteState = QStringLiteral("closing");
    emit paletteChanged();
}

void HudFrame::finishPaletteClosing()
{
    if (m_paletteState == u"closing") {
        m_paletteState.clear();
        emit paletteChanged();
    }
}

// Leaves m_surfaceMode as it is: the button's text and the mode change when setSurfaceHudMode is
// called.
void HudFrame::surfaceButtonClicked()
{
    if (!m_installed) {
        return;
    }
    const std::function<void()> action =
        m_surfaceMode ? m_callbacks.onExitSurface : m_callbacks.onEnterSurface;
    callIfSet(action);
}

void HudFrame::renderPlanetPanel(const PlanetRecord& planet, const std::optional<PlanetStats>& stats,
                                 const QList<Facility>& facilities)
{
    if (!m_installed) {
        return;
    }
    showPlanetPanel();
    m_planetPanel = planetPanelContent(planet, stats, facilities);
    // Added after the assignment, which replaces the whole map; resetState starts it as false.
    m_planetPanel.insert(QStringLiteral("filled"), true);
    emit planetPanelChanged();
}

void HudFrame::showPlanetPanel()
{
    if (m_installed && m_planetPanelHidden) {
        m_planetPanelHidden = false;
        emit planetPanelChanged();
    }
}

// The content stays, so showPlanetPanel alone brings back what was last drawn.
void HudFrame::hidePlanetPanel()
{
    if (m_installed && !m_planetPanelHidden) {
        m_planetPanelHidden = true;
        emit planetPanelChanged();
    }
}

void HudFrame::logoutClicked()
{
    if (m_installed) {
        // The callback ends the session and removes this HUD: call a copy.
        const std::function<void()> logout = m_callbacks.onLogout;
        callIfSet(logout);
    }
}

void HudFrame::adminClicked()
{
    if (m_installed && m_adminVisible) {
        // Copied like the callbacks, since resetState clears m_adminAction.
        const std::function<void()> action = m_adminAction;
        callIfSet(action);
    }
}

void HudFrame::helpClicked()
{
    if (m_installed) {
        emit tutorialRequested();
    }
}

QVariantList HudFrame::dockButtonList() const
{
    QVariantList list;
    for (const DockButton& b : dockButtons()) {
        list.append(QVariantMap{{QStringLiteral("action"), b.action},
                                {QStringLiteral("icon"), b.icon},
                                {QStringLiteral("label"), b.label},
                                {QStringLiteral("kbd"), b.kbd}});
    }
    return list;
}

QVariantList HudFrame::flyoutPanelList() const
{
    QVariantList list;
    for (const FlyoutPanel& p : flyoutPanels()) {
        list.append(QVariantMap{{QStringLiteral("id"), p.id},
                                {QStringLiteral("title"), p.title},
                                {QStringLiteral("iconName"), p.iconName},
                                {QStringLiteral("bodyId"), p.bodyId}});
    }
    return list;
}

// The event is passed on whatever the shortcut did, so the key press still reaches the window.
// Auto-repeat is skipped because a held "1" would otherwise open and close its panel over and
// over.
bool HudFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress && m_installed) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys typed into a field or a control are theirs, never shortcuts.
        if (!key->isAutoRepeat() && !isInputItem(m_window->activeFocusItem())) {
            handleShortcut(key->key(), key->text());
        }
    }
    return QObject::eventFilter(watched, event);
}

bool HudFrame::handleShortcut(int key, const QString& text)
{
    if (key == Qt::Key_Escape) {
        // One press does one thing: the selection first, then the panel.
        if (!m_paletteSelection.isEmpty()) {
            cancelSelection();
        } else if (!m_openFlyout.isEmpty()) {
            closeFlyoutPanel(m_openFlyout);
        }
        return true;
    }
    static const QStringList panelsByDigit{QStringLiteral("empire"), QStringLiteral("research"),
                                           QStringLiteral("market"), QStringLiteral("routes")};
    // The position in the list gives the digit: "1" toggles "empire" and "4" toggles "routes". The
    // typed character is compared, not the key code, so the digits work wherever the keyboard
    // layout puts them.
    const QString value = text.toLower();
    for (int i = 0; i < panelsByDigit.size(); ++i) {
        if (value == QString::number(i + 1)) {
            toggleFlyoutPanel(panelsByDigit[i]);
            return true;
        }
    }
    return false;
}

} // namespace velmora
