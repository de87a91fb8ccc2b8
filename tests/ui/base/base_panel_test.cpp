// The interior's tool panel in a window: every text for the states an
// interior goes through, the tools' look, its buttons, that the map behind
// never gets a click that lands on it, and that closing takes it away.

#include "base_build_panel.h"
#include "interior_builders.h"
#include "quick_items.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The engine in PanelHarness finds the types of statically linked modules only through these
// imports.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_BasePlugin)

using namespace velmora::base;
using namespace velmora::base::sample;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::outputPath;

namespace {

// A window with a "map" that counts the clicks reaching it and the game
// screen's overlay above it, as the layout stacks them.
struct PanelHarness
{
    // Builds the scene and wires the panel but doesn't draw it; that waits for open(), so a test
    // can set its state first.
    PanelHarness()
    {
        window.resize(1280, 800);
        QQmlComponent component(&engine);
        // The overlay is a sibling above the MouseArea and starts hidden and disabled. While it is
        // open, whatever the panel doesn't take can fall through to the map and raise mapClicks.
        component.setData(R"(
            import QtQuick
            Item {
                anchors.fill: parent
                property int mapClicks: 0
                MouseArea { anchors.fill: parent; onClicked: parent.mapClicks += 1 }
                Item { objectName: "base-build-overlay"; anchors.fill: parent; visible: false; enabled: false; z: 35 }
            })",
                          QUrl(QStringLiteral("qrc:/layout.qml")));
        // A mistake in the QML text gives a null object here, and the check below then prints the
        // component's errors.
        layout.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(layout) << component.errorString().toStdString();
        // A parent item only places the layout in the scene; the unique_ptr still owns it.
        layout->setParentItem(window.contentItem());
        layout->setSize(QSizeF(1280, 800));
        overlay = findItem(layout.get(), QStringLiteral("base-build-overlay"));
        // The panel receives a function, not the item itself, so it can ask for the overlay when
        // it needs it.
        panel.setOverlay([this] { return overlay; }, &engine);
        // Tools and the exit go into one list, which keeps the order of the clicks across both
        // callbacks.
        panel.onToolClick = [this](const QString& tool) { clicked << tool; };
        panel.onExit = [this] { clicked << QStringLiteral("exit"); };
        // open() dereferences this id to file the modules, so it has to be set before the first
        // call.
        state.facilityId = velmora::json::JsonId::fromNumber(6);
        window.show();
        // Mouse events and window grabs need a window that is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Also serves to redraw a panel that is already open: the facility's modules are replaced, not
    // added to, and an omitted `source` clears a pending conveyor.
    void open(const QList<InteriorModule>& modules, const QString& tool = QStringLiteral("extractor"),
              std::optional<Cell> source = std::nullopt, int level = 1)
    {
        state.active = true;
        state.facilityLevel = level;
        state.selectedTool = tool;
        state.conveyorFrom = source;
        state.modulesByFac.insert(*state.facilityId, modules);
        panel.drawPanel();
        // A short turn of the event loop lets bindings and layout settle before positions and
        // texts are read.
        QTest::qWait(20);
    }

    // The text of the one shown item named `name`; empty when none shows.
    QString text(const QString& name)
    {
        // Hidden items are left out, so an empty result also means that the text isn't on screen.
        QQuickItem* item = findItem(window.contentItem(), name, velmora::test::Visibility::VisibleOnly);
        return item ? item->property("text").toString() : QString();
    }

    // The delete button has an object name of its own, so both names are searched and dataTool
    // decides. Returns null when no button carries the tool.
    QQuickItem* toolButton(const QString& tool)
    {
        for (const QString& name : {QStringLiteral("bb-tool-btn"), QStringLiteral("bb-delete-btn")}) {
            for (QQuickItem* item : findAll(window.contentItem(), name)) {
                if (item->property("dataTool").toString() == tool) {
                    return item;
                }
            }
        }
        return nullptr;
    }

    void click(QQuickItem* item, QPointF offset = {})
    {
        // Aims at the middle of the item, moved by `offset`, and converts to scene coordinates
        // because the click is sent to the window.
        const QPointF centre(item->width() / 2, item->height() / 2);
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(centre + offset).toPoint());
        QTest::qWait(20);
    }

    int mapClicks() const { return layout->property("mapClicks").toInt(); }

    // Members are destroyed from the bottom up, so the panel goes before the state it was given,
    // the layout before the window, and the engine last, after the objects made with it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> layout;
    // Not owned: it points into `layout` and is valid only as long as that lives.
    QQuickItem* overlay = nullptr;
    BaseBuildState state;
    BaseBuildPanel panel{state};
    QStringList clicked;
};

} // namespace

TEST(BasePanel, ShowsEveryTextOfTheInterior)
{
    PanelHarness h;
    // One state of the interior with its expected texts. An empty `detail` means that no such text
    // shows, and an empty `conveyorClass` that the conveyor hint is hidden.
    struct Row
    {
        const char* what;
        QList<InteriorModule> modules;
        QString tool;
        std::optional<Cell> source;
        QString statusName, status, rateName, rate, detail, conveyorClass, conveyorText;
    };
    // Two separate links, from 0,0 to 1,0 and from 2,0 to 3,0, are enough to complete the chain;
    // nothing joins the two pairs.
    QList<InteriorModule> complete = fourTypes();
    complete << conveyor(0, 0, "1,0") << conveyor(2, 0, "3,0");
    // The rows climb from no modules, through modules without links, to a running chain. In the
    // last one 2 per tick gives 24 per minute, which means 12 ticks a minute.
    const Row rows[] = {
        {"empty",
         {},
         QStringLiteral("extractor"),
         std::nullopt,
         QStringLiteral("bb-status-need"),
         QStringLiteral("Manque : Foreuse, Fonderie, Constructeur, Pad drone"),
         QStringLiteral("bb-prod-rate-off"),
         QStringLiteral("— inactif"),
         QString(),
         QString(),
         QString()},
        {"unwired", fourTypes(), QStringLiteral("conveyor"), std::nullopt, QStringLiteral("bb-status-need"),
         QStringLiteral("Relier via convoyeur : Foreuse, Fonderie, Constructeur, Pad drone"),
         QStringLiteral("bb-prod-rate-off"), QStringLiteral("— inactif"), QString(),
         QStringLiteral("bb-hint"), QStringLiteral("Cliquer sur un module source, puis destination")},
        {"complete", complete, QStringLiteral("conveyor"), Cell{-3, 2}, QStringLiteral("bb-status-ok"),
         QStringLiteral("✓ Chaîne complète — production active"), QStringLiteral("bb-prod-rate-ok"),
         QStringLiteral("+24/min"), QStringLiteral("2/tick · 1 foreuse(s) nv.1"),
         QStringLiteral("bb-conv-pending"), QStringLiteral("Source (-3, 2) — cliquer sur destination")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The same panel is redrawn for each row, so a text left over from the row before would be
        // caught.
        h.open(row.modules, row.tool, row.source, 3);
        EXPECT_TRUE(h.overlay->isVisible());
        EXPECT_EQ(h.text(QStringLiteral("bb-title")), QStringLiteral("INTÉRIEUR — Bâtiment minier Nv.3"));
        // The status has a different object name when it is good, so this checks which variant
        // shows as well as its words.
        EXPECT_EQ(h.text(row.statusName), row.status);
        EXPECT_EQ(h.text(QStringLiteral("bb-prod-label")), QStringLiteral("PRODUCTION"));
        EXPECT_EQ(h.text(row.rateName), row.rate);
        EXPECT_EQ(h.text(QStringLiteral("bb-prod-detail")), row.detail);
        // Searched without the visible-only filter, because a hidden hint must still be found for
        // its visibility to be checked.
        QQuickItem* conveyorHint = findItem(h.window.contentItem(), QStringLiteral("bb-conv"));
        ASSERT_TRUE(conveyorHint);
        EXPECT_EQ(conveyorHint->isVisible(), !row.conveyorClass.isEmpty());
        if (!row.conveyorClass.isEmpty()) {
            EXPECT_EQ(conveyorHint->property("cls").toString(), row.conveyorClass);
            EXPECT_EQ(h.text(QStringLiteral("bb-conv-text")), row.conveyorText);
        }
        EXPECT_EQ(h.text(QStringLiteral("bb-hint")),
                  QStringLiteral("Survol pour prévisualiser · Clic pour placer · ✕ pour supprimer"));
        EXPECT_EQ(
            findItem(h.window.contentItem(), QStringLiteral("base-build-exit"))->property("text").toString(),
            QStringLiteral("← RETOUR SURFACE"));
    }
    // A picture of the last row for looking at; no check depends on it.
    h.window.grabWindow().save(outputPath(QStringLiteral("base_panel_complete")));
    // Texts are never read as markup.
    for (QQuickItem* item : findAll(h.window.contentItem(), QStringLiteral("bb-title"))) {
        EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText);
    }
}

TEST(BasePanel, ToolButtonsInCatalogOrderWithTheirCountsAndTheActiveOne)
{
    PanelHarness h;
    // Two extractors, one foundry and two conveyors, so the counts differ between tools and two of
    // the tools stay at 0.
    h.open({module("extractor", 0, 0), module("extractor", 1, 0), module("foundry", 2, 0),
            conveyor(0, 0, "2,0"), conveyor(1, 0, "x")},
           QStringLiteral("foundry"));
    const QList<QQuickItem*> buttons = findAll(h.window.contentItem(), QStringLiteral("bb-tool-btn"));
    struct Expected
    {
        QString tool, label;
        int count;
        bool active;
    };
    const QList<Expected> expected{{QStringLiteral("extractor"), QStringLiteral("Foreuse"), 2, false},
                                   {QStringLiteral("foundry"), QStringLiteral("Fonderie"), 1, true},
                                   {QStringLiteral("constructor"), QStringLiteral("Constructeur"), 0, false},
                                   {QStringLiteral("landing_pad"), QStringLiteral("Pad drone"), 0, false},
                                   // A malformed conveyor counts too.
                                   {QStringLiteral("conveyor"), QStringLiteral("Convoyeur"), 2, false}};
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(buttons.size(), expected.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(expected[i].tool.toStdString());
        EXPECT_EQ(buttons[i]->property("dataTool").toString(), expected[i].tool);
        EXPECT_EQ(findItem(buttons[i], QStringLiteral("bb-tool-label"))->property("text").toString(),
                  expected[i].label);
        EXPECT_EQ(findItem(buttons[i], QStringLiteral("bb-tool-count"))->property("text").toString(),
                  QString::number(expected[i].count));
        // Only the selected foundry may be active, so a highlight on a second button fails as
        // well.
        EXPECT_EQ(buttons[i]->property("active").toBool(), expected[i].active);
    }
    EXPECT_EQ(buttons[1]->property("toolColor").value<QColor>(), QColor(0xEF, 0x44, 0x44));
    // Delete isn't part of the list above, as it has another object name and no count is expected
    // of it.
    QQuickItem* remove = h.toolButton(QStringLiteral("delete"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(findItem(remove, QStringLiteral("bb-tool-label"))->property("text").toString(),
              QStringLiteral("✕ Supprimer"));
    EXPECT_FALSE(remove->property("active").toBool());
    // Only the tool changes; the same modules are passed back in. `remove` is used again
    // afterwards, so the redraw has to update the button instead of building a new one.
    h.open(h.state.modulesByFac.value(*h.state.facilityId), QStringLiteral("delete"));
    EXPECT_TRUE(remove->property("active").toBool());
}

TEST(BasePanel, ButtonsReachTheModeAndNoClickOnThePanelReachesTheMap)
{
    PanelHarness h;
    h.open(fourTypes());
    // Not the order in which the buttons stand, so the recorded list shows that each click reached
    // its own button.
    for (const QString& tool :
         {QStringLiteral("conveyor"), QStringLiteral("delete"), QStringLiteral("landing_pad")}) {
        QQuickItem* button = h.toolButton(tool);
        ASSERT_TRUE(button) << tool.toStdString();
        h.click(button);
    }
    h.click(findItem(h.window.contentItem(), QStringLiteral("base-build-exit")));
    EXPECT_EQ(h.clicked, (QStringList{QStringLiteral("conveyor"), QStringLiteral("delete"),
                                      QStringLiteral("landing_pad"), QStringLiteral("exit")}));
    // The hint, the status line and the panel's padding take their clicks too.
    for (const QString& name :
         {QStringLiteral("bb-hint"), QStringLiteral("bb-title"), QStringLiteral("bb-panel")}) {
        h.click(findItem(h.window.contentItem(), name));
    }
    // Read after all the clicks, so one that leaked through from a button or from the panel's own
    // surface would show here.
    EXPECT_EQ(h.mapClicks(), 0);
    // Beside the panel the overlay lets the click through to the map.
    QTest::mouseClick(&h.window, Qt::LeftButton, {}, QPoint(700, 400));
    // Also proves that the map does count clicks, without which the 0 above would mean nothing.
    EXPECT_EQ(h.mapClicks(), 1);
}

TEST(BasePanel, ClosingTakesThePanelAwayAndHidesTheOverlay)
{
    PanelHarness h;
    h.open(fourTypes());
    // A QPointer becomes null when the view is deleted, which the last check relies on; a plain
    // pointer would just dangle.
    QPointer<QQuickItem> view = h.panel.view();
    ASSERT_TRUE(view);
    // Redrawing an open panel keeps its view.
    h.open(fourTypes(), QStringLiteral("conveyor"));
    EXPECT_EQ(h.panel.view(), view.data());
    // Closing is a change of state followed by a redraw; drawPanel() itself notices that the
    // interior is no longer active.
    h.state.active = false;
    h.panel.drawPanel();
    EXPECT_FALSE(h.overlay->isVisible());
    // Closing restores both settings the layout started with, hidden and disabled.
    EXPECT_FALSE(h.overlay->isEnabled());
    EXPECT_TRUE(h.panel.content().isEmpty());
    // The view may outlive the call for a moment, so its deletion is awaited for up to two seconds
    // rather than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 2000));
}
