/*
 * Draws small pieces of QML that use the theme's components and compares the picture with a stored
 * one. The snippets go through renderQml, which builds them in a fresh engine, shows them in a
 * window and grabs it; an empty image means that the QML did not load. One test needs no window
 * and checks only the sizes and positions of the created items.
 */
#include "fonts.h"
#include "golden_image.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Links the statically built QML module into the program; without it `import Velmora.Theme` would
// not resolve.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)

namespace {

// Shows `qml` in a window of `size` and grabs what it draws.
QImage renderQml(const QByteArray& qml, QSize size)
{
    // Fonts belong to the whole application, so the first call registers them, before any text is
    // laid out, and later calls skip it.
    static bool fontsReady = false;
    if (!fontsReady) {
        velmora::registerAppFonts(ResourceStore::fromPack(velmoraResourcePack()).value());
        fontsReady = true;
    }
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
    std::unique_ptr<QObject> root(component.create());
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the return below leaves early.
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (!root) {
        return {};
    }
    QQuickWindow window;
    window.setColor(QColor(QStringLiteral("#04060f")));
    window.resize(size);
    // Sets the visual parent only; `root` keeps ownership. The window is declared later and so
    // destroyed first.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    return window.grabWindow();
}

// With 24 keys the grid takes four rows: 6 x 28 + 5 x 20 = 268 wide and 4 x 28 + 3 x 20 = 172
// high, ending at y = 184, above the row at 200. The 48 px coin reaches y = 248, beyond the item's
// 240, which is why the window is 260 high.
TEST(IconsRender, ContactSheetOfTheTwentyFourIcons)
{
    // Six columns of icons at 28 px in cyan, then the credit coin at 22 px in
    // amber beside an unknown key that must keep its square.
    const QImage sheet = renderQml(R"(
        import QtQuick
        import Velmora.Theme
        Item {
            width: 300; height: 240
            Grid {
                x: 12; y: 12; columns: 6; spacing: 20
                Repeater {
                    model: ThemeTools.iconKeys()
                    Icon { key: modelData; size: 28; color: Theme.cyan }
                }
            }
            Row {
                x: 12; y: 200; spacing: 10
                Icon { key: "credit"; size: 22; color: "#ffb84d" }
                Rectangle { width: 22; height: 22; color: "transparent"; border.color: "#333"
                    Icon { key: "no-such-icon"; size: 22; color: "#ffb84d" } }
                Icon { key: "credit"; size: 12; color: Theme.ink }
                Icon { key: "credit"; size: 48; color: Theme.green }
            }
        })", QSize(300, 260));
    ASSERT_FALSE(sheet.isNull());
    const velmora::test::GoldenResult result = velmora::test::compareWithGolden(sheet, QStringLiteral("theme_icons"));
    EXPECT_TRUE(result.matches) << result.message.toStdString();
}

TEST(IconsRender, UnknownKeyTakesItsSquareAndDrawsNothing)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Velmora.Theme
        Row { Icon { key: "no-such-icon"; size: 22 } Icon { key: "credit"; size: 16 } })",
                      QUrl(QStringLiteral("qrc:/row.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* row = qobject_cast<QQuickItem*>(root.get());
    // Stops here on a wrong count, since the lines below index both children.
    ASSERT_EQ(row->childItems().size(), 2);
    EXPECT_EQ(row->childItems()[0]->size(), QSizeF(22, 22));
    // The row has no spacing, so the coin starts where the unknown icon ends: at 22, or at 0 if
    // that icon had collapsed.
    EXPECT_EQ(row->childItems()[1]->x(), 22);
    EXPECT_EQ(row->childItems()[0]->property("pathData").toString(), QString());
}

// The gradient takes precedence over the rectangle's colour, so the backdrop changes from top to
// bottom and any see-through part of a panel shows in the picture. The snippet holds accented
// letters and is read as UTF-8.
TEST(PanelsRender, ChamferedPanelsButtonsAndFields)
{
    const QImage image = renderQml(R"(
        import QtQuick
        import Velmora.Theme
        Item {
            width: 420; height: 220
            Rectangle { anchors.fill: parent; color: "#04060f"
                gradient: Gradient { GradientStop { position: 0; color: "#203060" } GradientStop { position: 1; color: "#04060f" } } }
            Panel { x: 16; y: 16; width: 240; height: 150; padding: 16
                Column { spacing: 8
                    LabelText { text: "Panneau"; color: Theme.cyan; pixelSize: 12 }
                    HudText { text: "Texte courant" }
                    MonoText { text: ThemeTools.number(12345) + " ¢"; color: Theme.amber }
                    HudTextField { width: 200; placeholderText: "ex: Orion Industries" }
                }
            }
            HudButton { x: 272; y: 16; width: 132; text: "Fonder"; fillColor: Theme.cyan; textColor: Theme.bg0; cut: 10 }
            HudButton { x: 272; y: 80; width: 132; text: "Démolir"; textColor: Theme.danger
                        borderColor: Theme.danger; borderWidth: 1 }
            Chamfer { x: 272; y: 140; width: 40; height: 20; cut: 4; fillColor: Theme.amber }
            Panel { x: 330; y: 140; width: 74; height: 60; cut: 8 }
        })", QSize(420, 220));
    ASSERT_FALSE(image.isNull());
    const velmora::test::GoldenResult result =
        velmora::test::compareWithGolden(image, QStringLiteral("theme_panels"), 24, 0.02);
    EXPECT_TRUE(result.matches) << result.message.toStdString();
}

} // namespace
