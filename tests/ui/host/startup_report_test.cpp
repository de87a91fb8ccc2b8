#include "memory_release.h"
#include "startup_report.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A shown window whose frames the report watches, two screens it is asked
// about, and the lines it printed.
class StartupReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(320, 200);
        clock.start();
    }

    StartupReport::Hooks hooks()
    {
        StartupReport::Hooks made;
        made.milestones = {{"sign-in", [this] { return signInShown; }},
                           {"star-system", [this] { return mapDrawn; }}};
        made.print = [this](const QByteArray& line) { lines.append(line); };
        return made;
    }

    // Shows the window or asks for one more frame, and waits until it is shown.
    void nextFrame()
    {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        if (!window.isVisible()) {
            window.show();
        } else {
            window.contentItem()->update();
            window.update();
        }
        ASSERT_TRUE(swapped.wait(10000));
    }

    bool said(const char* start) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [start](const QByteArray& line) {
            return line.startsWith(start) && line.endsWith(" ms in main");
        });
    }

    QQuickWindow window;
    QElapsedTimer clock;
    bool signInShown = false;
    bool mapDrawn = false;
    QByteArrayList lines;
};

TEST_F(StartupReportTest, SaysEachScreenOnceAtTheFirstFrameThatShowsIt)
{
    StartupReport report(window, clock, hooks());
    nextFrame();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(said("first frame after ")) << lines[0].constData();

    // A screen built between two frames shows in the next one.
    signInShown = true;
    nextFrame();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(said("first sign-in frame after ")) << lines[1].constData();

    // The map draws into its target during a frame, which the window takes
    // only at the next: the line waits for that frame.
    signInShown = false;
    QObject::connect(
        &window, &QQuickWindow::beforeRendering, &window, [this] { mapDrawn = true; }, Qt::DirectConnection);
    nextFrame();
    EXPECT_EQ(lines.size(), 2) << "the frame in which the map first drew does not show it";
    nextFrame();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(said("first star-system frame after ")) << lines[2].constData();

    signInShown = true;
    nextFrame();
    nextFrame();
    EXPECT_EQ(lines.size(), 3) << "each line is said once";
}

TEST_F(StartupReportTest, QuittingAfterTheFirstFrameSaysNothingMore)
{
    int quits = 0;
    StartupReport::Hooks withQuit = hooks();
    withQuit.quit = [&quits] { ++quits; };
    signInShown = true;
    mapDrawn = true;
    StartupReport report(window, clock, std::move(withQuit));
    nextFrame();
    nextFrame();
    nextFrame();
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(said("first frame after "));
}

} // namespace

namespace {

// The release of freed memory waits for the first frame after the scene settled, and happens once.
TEST(OnceSettled, RunsOnceAtTheFirstFrameAfterItsConditionHolds)
{
    QQuickWindow window;
    window.resize(320, 200);
    bool settled = false;
    int runs = 0;
    OnceSettled once(
        window, [&settled] { return settled; }, [&runs] { ++runs; });
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    const auto nextFrame = [&] {
        if (!window.isVisible()) {
            window.show();
        } else {
            window.update();
        }
        return swapped.wait(10000);
    };
    ASSERT_TRUE(nextFrame());
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(runs, 0);
    settled = true;
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(once.done());
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(runs, 1);
}

} // namespace
