#pragma once

#include "empire_panel.h"
#include "link_indicator.h"
#include "market_panel.h"
#include "ports.h"
#include "research_panel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <functional>
#include <optional>

class QQuickWindow;

namespace velmora {

// The HUD over the game screen: its state (what is installed, the open flyout
// panel, surface mode, the palette's open state and selection, the figures of
// the top bar and the planet bar) and its operations. The QML layer renders
// the properties and calls the slots; the rules live here.
class HudFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    // True from installHud to removeHud; the view builds its elements meanwhile.
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    // Document states: game-mode while installed, surface-mode in surface mode.
    Q_PROPERTY(bool gameMode READ gameMode NOTIFY installedChanged)
    Q_PROPERTY(bool surfaceMode READ surfaceMode NOTIFY surfaceModeChanged)
    // The open flyout panel's id, or "".
    Q_PROPERTY(QString openFlyout READ openFlyout NOTIFY openFlyoutChanged)
    // Top bar.
    Q_PROPERTY(QVariantList counters READ counters NOTIFY countersChanged)
    Q_PROPERTY(QString playerName READ playerName NOTIFY playerChanged)
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY playerChanged)
    Q_PROPERTY(bool adminVisible READ adminVisible NOTIFY adminVisibleChanged)
    // Planet bar.
    Q_PROPERTY(bool planetBarVisible READ planetBarVisible NOTIFY planetBarChanged)
    // The width at the window's left that a card of another layer (the
    // tutorial) takes below the top bar: flyout panels keep clear of it.
    Q_PROPERTY(qreal leftReserve READ leftReserve NOTIFY leftReserveChanged)
    Q_PROPERTY(QString planetName READ planetName NOTIFY planetBarChanged)
    Q_PROPERTY(QVariantList warehouseCells READ warehouseCells NOTIFY planetBarChanged)
    // Build palette: "" (closed), "open" or "closing"; the selection ("" for none).
    Q_PROPERTY(QString paletteState READ paletteState NOTIFY paletteChanged)
    Q_PROPERTY(QString paletteSelection READ paletteSelection NOTIFY paletteChanged)
    Q_PROPERTY(bool placementActive READ placementActive NOTIFY paletteChanged)
    // The palette's cards, in order: type, icon, label, prod, cost, color,
    // category, lockable (research unlocks it).
    Q_PROPERTY(QVariantList paletteCards READ paletteCards CONSTANT)
    // The cards locked until some research.
    Q_PROPERTY(QStringList lockedTypes READ lockedTypes NOTIFY paletteChanged)
    // "DÉMOLIR" is highlighted while demolish mode is on.
    Q_PROPERTY(bool demolishActive READ demolishActive NOTIFY paletteChanged)
    // The placement bar: icon and its colour, mode name, hint, cost, balance.
    Q_PROPERTY(QString placementIcon READ placementIcon NOTIFY paletteChanged)
    Q_PROPERTY(QString placementColor READ placementColor NOTIFY paletteChanged)
    Q_PROPERTY(QString placementName READ placementName NOTIFY paletteChanged)
    Q_PROPERTY(QString placementHint READ placementHint NOTIFY paletteChanged)
    Q_PROPERTY(QString placementCost READ placementCost NOTIFY paletteChanged)
    Q_PROPERTY(QString placementBalance READ placementBalance NOTIFY paletteChanged)
    // The planet panel: out of sight while hidden; what it shows (name, kind,
    // filled, hasStats, production, resources, facilityCount, facilities).
    Q_PROPERTY(bool planetPanelHidden READ planetPanelHidden NOTIFY planetPanelChanged)
    Q_PROPERTY(QVariantMap planetPanel READ planetPanel NOTIFY planetPanelChanged)
    // The planet panel's surface button text for the current mode.
    Q_PROPERTY(QString surfaceButtonText READ surfaceButtonText NOTIFY surfaceModeChanged)
    // Static catalogues for the views.
    Q_PROPERTY(QVariantList dockButtons READ dockButtonList CONSTANT)
    Q_PROPERTY(QVariantList flyoutPanels READ flyoutPanelList CONSTANT)
    // The research panel's content (its tree), kept across installations.
    Q_PROPERTY(velmora::ResearchPanel* research READ research CONSTANT)
    // The empire panel's content (members, invitation), kept across installations.
    Q_PROPERTY(velmora::EmpirePanel* empire READ empire CONSTANT)
    // The market panel's content, kept across installations.
    Q_PROPERTY(velmora::MarketPanel* market READ market CONSTANT)
    // The realtime link's dot in the top bar.
    Q_PROPERTY(velmora::LinkIndicator* link READ link CONSTANT)

public:
    explicit HudFrame(QObject* parent = nullptr);
    ~HudFrame() override;

    // Start and end of the empire panel's live part (subscriptions, members);
    // filled by the empire panel, skipped while empty.
    std::function<void()> startEmpirePanel;
    std::function<void()> endEmpirePanel;

    // The window whose key presses become shortcuts while the HUD is installed.
    void setWindow(QQuickWindow* window);

    // Builds the HUD once; a second call changes nothing, not even the callbacks.
    void installHud(const HudCallbacks& callbacks);
    // Removes the HUD, its shortcuts and its selection.
    void removeHud();
    void setSurfaceHudMode(bool on);
    void showAdminButton(std::function<void()> onClick);
    void setPlayerBlock(const QString& name);
    void updateResourceCounters(const std::optional<EconomyState>& state);
    void showPlanetBar(const QString& planetName);
    void hidePlanetBar();
    void renderWarehouseCells(const QList<InventoryLine>& lines);
    // Selects a palette entry (the palette's cards call this).
    void selectPaletteEntry(const QString& type);
    // Drops the palette selection; the placement bar goes inactive.
    void clearPaletteSelection();
    // Selects `type` and shows its cost and the balance that would remain;
    // types missing from the catalog are ignored.
    void showPlacementCost(const QString& type, double balance);
    // Fills the planet panel from a planet, its statistics and facilities, and shows it.
    void renderPlanetPanel(const PlanetRecord& planet, const std::optional<PlanetStats>& stats,
                           const QList<Facility>& facilities);
    void showPlanetPanel();
    void hidePlanetPanel();
    // Locks or unlocks the cards that research unlocks, from the researched ids.
    void applyResearchLocks(const QStringList& researched);
    // The palette's locks, then the technology tree, for the researched ids
    // and the balance.
    void renderResearchPanel(const QStringList& researched, double balance);
    ResearchPanel* research() { return &m_research; }
    EmpirePanel* empire() { return &m_empire; }
    // Draws the market panel (no market: the empty-market text); each
    // route's "✕" calls `onDelete`.
    void renderMarketPanel(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                           const WarehouseInventories& inventories, double tickSeconds,
                           MarketPanel::DeleteAction onDelete);
    MarketPanel* market() { return &m_market; }
    LinkIndicator* link() { return &m_link; }

    bool installed() const { return m_installed; }
    bool gameMode() const { return m_installed; }
    bool surfaceMode() const { return m_surfaceMode; }
    QString openFlyout() const { return m_openFlyout; }
    QVariantList counters() const { return m_counters; }
    QString playerName() const { return m_playerName; }
    QString avatarText() const { return m_avatarText; }
    bool adminVisible() const { return m_adminVisible; }
    bool planetBarVisible() const { return m_planetBarVisible; }
    qreal leftReserve() const { return m_leftReserve; }
    // The planet bar's lower edge in the window (HudContent.qml places it at
    // y 72, 26 px tall), for layers that must stay below it.
    static constexpr qreal planetBarBottom = 72 + 26;
    // The build palette's right edge while it is out (HudContent.qml places
    // it at x 16, 250 px wide).
    static constexpr qreal paletteRight = 16 + 250;
    // Sets the reserved width (0: none).
    void setLeftReserve(qreal width);
    QString planetName() const { return m_planetName; }
    QVariantList warehouseCells() const { return m_warehouseCells; }
    QString paletteState() const { return m_paletteState; }
    QString paletteSelection() const { return m_paletteSelection; }
    bool placementActive() const { return m_placementActive; }
    bool planetPanelHidden() const { return m_planetPanelHidden; }
    QVariantMap planetPanel() const { return m_planetPanel; }
    QVariantList paletteCards() const;
    QStringList lockedTypes() const { return m_lockedTypes; }
    bool demolishActive() const { return m_paletteSelection == u"delete"; }
    QString placementIcon() const { return m_placementIcon; }
    QString placementColor() const { return m_placementColor; }
    QString placementName() const { return m_placementName; }
    QString placementHint() const { return m_placementHint; }
    QString placementCost() const { return m_placementCost; }
    QString placementBalance() const { return m_placementBalance; }
    QString surfaceButtonText() const;
    QVariantList dockButtonList() const;
    QVariantList flyoutPanelList() const;

public slots:
    // Opens the panel `id`, or closes it when it is the open one.
    void toggleFlyoutPanel(const QString& id);
    // Closes the panel `id`.
    void closeFlyoutPanel(const QString& id);
    // A dock button: `build` toggles the palette, the others their panel.
    void dockClicked(const QString& action);
    // Opens the build palette, or closes it when open; inert outside surface mode.
    void toggleBuildPalette();
    // Starts closing the palette when it is open.
    void closeBuildPalette();
    // The palette's slide-out has finished.
    void finishPaletteClosing();
    // A palette card: locked cards ignore it, the selected one is given up,
    // any other is chosen.
    void cardClicked(const QString& type);
    // "DÉMOLIR": switches demolish mode on or off.
    void demolishClicked();
    // The placement bar's "✕ ANNULER".
    void placementCancelClicked();
    // "← SURFACE", "← RETOUR" and the planet panel's button in surface mode.
    void exitSurfaceClicked();
    // The planet panel's surface button: leaves surface mode in it, enters otherwise.
    void surfaceButtonClicked();
    void logoutClicked();
    void adminClicked();
    // The top bar's help control.
    void helpClicked();

signals:
    void installedChanged();
    void surfaceModeChanged();
    void openFlyoutChanged();
    void countersChanged();
    void playerChanged();
    void adminVisibleChanged();
    void planetBarChanged();
    void leftReserveChanged();
    void paletteChanged();
    void planetPanelChanged();
    // The player asked for the tutorial.
    void tutorialRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Applies one key press; false when the key is not a shortcut.
    bool handleShortcut(int key, const QString& text);
    void setOpenFlyout(const QString& id);
    void endEmpireIfOpen();
    void resetState();
    // Gives up the selection and tells the callbacks.
    void cancelSelection();

    bool m_installed = false;
    bool m_surfaceMode = false;
    HudCallbacks m_callbacks;
    QString m_openFlyout;
    QVariantList m_counters;
    QString m_playerName;
    QString m_avatarText;
    bool m_adminVisible = false;
    std::function<void()> m_adminAction;
    bool m_planetBarVisible = false;
    qreal m_leftReserve = 0;
    QString m_planetName;
    QVariantList m_warehouseCells;
    QString m_paletteState;
    QString m_paletteSelection;
    bool m_placementActive = false;
    QStringList m_lockedTypes;
    bool m_planetPanelHidden = true;
    QVariantMap m_planetPanel;
    QString m_placementIcon;
    QString m_placementColor;
    QString m_placementName;
    QString m_placementHint;
    QString m_placementCost;
    QString m_placementBalance;
    ResearchPanel m_research;
    EmpirePanel m_empire;
    MarketPanel m_market;
    LinkIndicator m_link;
    QPointer<QQuickWindow> m_window;
    bool m_filtering = false;
};

} // namespace velmora
