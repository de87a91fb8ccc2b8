/*
 * Loads the main QML file into a real window and checks its settings, its size limits and what it
 * paints. The fixture gives each test its own engine and window, so a resize in one test cannot
 * affect another. Size changes go through the window system and take effect later, which is why
 * they are waited for.
 */
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "quick_items.h"

#include <gtest/gtest.h>

namespace {

using velmora::test::findItem;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.load(QUrl::fromLocalFile(QStringLiteral(MAIN_QML)));
        // A QML file that fails to load leaves no root object, so the tests stop here instead of
        // using a null window.
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQmlApplicationEngine engine;
    // Owned by the engine, which destroys it with its root objects.
    QQuickWindow* window = nullptr;
};

TEST_F(MainWindowTest, OpensWithItsSettings)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->title(), QStringLiteral("Velmora"));
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(window->minimumSize(), QSize(1024, 600));
    EXPECT_EQ(window->color(), QColor(QStringLiteral("#04060F")));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTitleHint) || window->flags() == Qt::Window);
}

TEST_F(MainWindowTest, AppContainerFillsTheWindow)
{
    auto* app = findItem(window->contentItem(), QStringLiteral("app"));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->size(), window->contentItem()->size());
    EXPECT_TRUE(app->clip());

    window->resize(1400, 900);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->size() == QSizeF(1400, 900); }, 2000))
        << app->width() << " x " << app->height();
}

TEST_F(MainWindowTest, RefusesToShrinkBelowTheMinimum)
{
    window->resize(800, 500);
    QTest::qWait(200);
    EXPECT_GE(window->width(), 1024);
    EXPECT_GE(window->height(), 600);

    // Only the height is below its limit: 1100 is kept and 500 is raised to 600.
    window->resize(1100, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 1100 && window->height() == 600; }, 5000))
        << window->width() << " x " << window->height();
}

TEST_F(MainWindowTest, DrawsTheDarkBackground)
{
    const QImage frame = window->grabWindow();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(QColor(frame.pixel(frame.width() / 2, frame.height() / 2)), QColor(QStringLiteral("#04060F")));
}

} // namespace
