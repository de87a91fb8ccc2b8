// The top bar's realtime dot driven by a real channel over a scripted
// server: up, reconnecting after a drop, given up once the attempts run out.
// Each state is saved as a picture of the top bar's right end.

#include "fonts.h"
#include "hud_harness.h"
#include "realtime_channel.h"
#include "resource_store.h"
#include "scripted_server.h"
#include "velmora_resources.h"

#include <QDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;
using velmora::test::HudHarness;

namespace {

// The right end of the top bar, doubled, into the test's output folder.
void saveTopBarEnd(HudHarness& h, const QString& name)
{
    h.settle();
    const QImage image = h.window.grabWindow();
    ASSERT_FALSE(image.isNull());
    const QRectF player = test::sceneBox(h.item(QStringLiteral("hud-player")));
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRectF(player.right() - 340, 0, 360, player.bottom() + 40).toAlignedRect();
    const QImage end = image.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
    const QString dir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    EXPECT_TRUE(end.scaled(end.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral("_window.png")));
}

} // namespace

TEST(HudLinkDot, FollowsTheRealtimeLinkWithoutAWord)
{
    registerAppFonts(ResourceStore::fromPack(velmoraResourcePack()).value());
    HudHarness h;
    h.window.setColor(QColor(QStringLiteral("#070c22")));
    h.field->setVisible(false);
    h.hud.installHud({});
    EconomyState economy;
    economy.company = Company{QStringLiteral("Orion Industries"), 1600.0};
    h.hud.updateResourceCounters(economy);
    h.hud.setPlayerBlock(QStringLiteral("Orion Industries"));

    test::ScriptedServer server;
    RealtimeChannel channel(server.url().toString());
    // One reconnection attempt that the server leaves unanswered for a while.
    channel.setClientTuning([](sio::ClientOptions& options) {
        options.backoff = {5, 20, 0.5};
        options.random = [] { return 0.0; };
        options.reconnectionAttempts = 1;
        options.connectTimeoutMs = 3000;
    });
    h.hud.link()->follow(channel);

    QQuickItem* dot = h.item(QStringLiteral("hud-link-dot"));
    ASSERT_NE(dot, nullptr);
    const auto state = [dot] { return dot->property("state").toString(); };
    const auto tooltip = [dot] { return dot->property("tooltip").toString(); };
    EXPECT_EQ(state(), QStringLiteral("interrupted")) << "no link asked for yet";

    channel.connectRealtime(QStringLiteral("tok"));
    EXPECT_EQ(state(), QStringLiteral("reconnecting")) << "while the first connection opens";
    test::Peer& first = server.accept(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == u"active"; }, 10000));
    EXPECT_EQ(tooltip(), QStringLiteral("Connexion temps réel : active"));
    saveTopBarEnd(h, QStringLiteral("link_dot_active"));

    first.socket->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == u"reconnecting"; }, 10000));
    EXPECT_EQ(tooltip(), QStringLiteral("Connexion temps réel : reconnexion…"));
    saveTopBarEnd(h, QStringLiteral("link_dot_reconnecting"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == u"interrupted"; }, 20000));
    EXPECT_EQ(tooltip(), QStringLiteral("Connexion temps réel : interrompue"));
    EXPECT_EQ(channel.linkState(), RealtimeChannel::LinkState::Down);
    saveTopBarEnd(h, QStringLiteral("link_dot_interrupted"));

    // The words come on hover only, and as plain text.
    QObject* tip = dot->findChild<QObject*>(QStringLiteral("hud-link-tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->property("visible").toBool());
    const QPointF centre = dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2));
    QTest::mouseMove(&h.window, centre.toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("visible").toBool(); }, 5000));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Connexion temps réel : interrompue"));
    saveTopBarEnd(h, QStringLiteral("link_dot_interrupted_hover"));

    // A new game screen's connection brings the dot back.
    channel.connectRealtime(QStringLiteral("tok"));
    server.accept(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == u"active"; }, 10000));
    channel.disconnectRealtime();
    EXPECT_EQ(state(), QStringLiteral("interrupted"));
}
