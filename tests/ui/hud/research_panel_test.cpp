// The research panel's technology tree driven through the HUD: statuses,
// prices and edges for what is researched and the balance, which nodes take
// the click, the loading text, and drawings that change the tree in place.

#include "hud_harness.h"
#include "hud_port.h"
#include "research_edges.h"

#include <QQuickItemGrabResult>
#include <cmath>
#include <limits>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::HudHarness;
using velmora::test::shown;

namespace {

const QStringList techIds{QStringLiteral("basic_transport"), QStringLiteral("metallurgy"),
                          QStringLiteral("logistics"), QStringLiteral("advanced_mining")};

// The node of `techId` in the view.
QQuickItem* nodeItem(HudHarness& h, const QString& techId)
{
    for (QQuickItem* node : findAll(h.window.contentItem(), QStringLiteral("rt-node"))) {
        if (node->property("dataTechId").toString() == techId) {
            return node;
        }
    }
    ADD_FAILURE() << "no node " << techId.toStdString();
    return nullptr;
}

// What one node shows, in a form a table can hold: status, then each part
// that shows ("✓", "ACQUIS", the price with "!" when it is red, the call to action).
QString nodeLook(HudHarness& h, const QString& techId)
{
    QQuickItem* node = nodeItem(h, techId);
    if (!node) {
        return {};
    }
    QStringList parts{node->property("status").toString()};
    for (const char* name : {"rt-check", "rt-badge-done", "rt-cost", "rt-cta"}) {
        QQuickItem* part = findItem(node, QLatin1String(name));
        if (part && part->isVisible()) {
            QString text = part->property("text").toString();
            if (part->property("costPoor").toBool()) {
                text += u'!';
            }
            parts << text;
        }
    }
    return parts.join(QStringLiteral(" | "));
}

// The edges as "from>to colour" with "~" for dashes.
QStringList edgeLooks(HudFrame& hud)
{
    QStringList looks;
    for (const TechEdge& edge : hud.research()->edges()) {
        looks << edge.from + u'>' + edge.to + u' ' + edge.color.name() +
                     (edge.dashed ? QStringLiteral("~") : QString());
    }
    return looks;
}

// The edges' painting, as an image of the edge layer alone.
QImage grabEdges(HudHarness& h)
{
    QQuickItem* edges = h.item(QStringLiteral("rt-edges"));
    if (!edges) {
        return {};
    }
    h.settle();
    const QSharedPointer<QQuickItemGrabResult> grab = edges->grabToImage();
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait(3000)) {
        return {};
    }
    return grab->image();
}

TEST(ResearchPanel, StatusesPricesAndEdgesFollowResearchAndBalance)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const QString none = QStringLiteral("#0f1e30");
    const struct
    {
        const char* name;
        QStringList researched;
        double balance;
        QStringList looks; // in catalog order
        QStringList edges;
    } cases[] = {
        {"nothing researched, 300 credits",
         {},
         300,
         {"rt-available | 250 ¢ | RECHERCHER →", "rt-locked | 500 ¢!", "rt-locked | 400 ¢!",
          "rt-locked | 700 ¢!"},
         {"basic_transport>metallurgy " + none, "basic_transport>logistics " + none,
          "metallurgy>advanced_mining " + none}},
        {"transport researched, 450 credits",
         {"basic_transport"},
         450,
         {"rt-done | ✓ | ACQUIS", "rt-poor | 500 ¢!", "rt-available | 400 ¢ | RECHERCHER →",
          "rt-locked | 700 ¢!"},
         {"basic_transport>metallurgy #1e4a6e~", "basic_transport>logistics #1e4a6e~",
          "metallurgy>advanced_mining " + none}},
        {"a balance equal to the cost is enough",
         {},
         250,
         {"rt-available | 250 ¢ | RECHERCHER →", "rt-locked | 500 ¢!", "rt-locked | 400 ¢!",
          "rt-locked | 700 ¢!"},
         {"basic_transport>metallurgy " + none, "basic_transport>logistics " + none,
          "metallurgy>advanced_mining " + none}},
        {"everything researched, nothing left",
         techIds,
         0,
         {"rt-done | ✓ | ACQUIS", "rt-done | ✓ | ACQUIS", "rt-done | ✓ | ACQUIS", "rt-done | ✓ | ACQUIS"},
         {"basic_transport>metallurgy #22d3ee", "basic_transport>logistics #22d3ee",
          "metallurgy>advanced_mining #22d3ee"}},
        // A locked technology the player could afford still shows its price plainly.
        {"rich but nothing researched",
         {},
         1000,
         {"rt-available | 250 ¢ | RECHERCHER →", "rt-locked | 500 ¢", "rt-locked | 400 ¢",
          "rt-locked | 700 ¢"},
         {"basic_transport>metallurgy " + none, "basic_transport>logistics " + none,
          "metallurgy>advanced_mining " + none}},
        // Ids the tree does not know change nothing; a prerequisite researched
        // out of order still counts.
        {"unknown ids and a skipped step",
         {"warp_drive", "", "metallurgy"},
         800,
         {"rt-available | 250 ¢ | RECHERCHER →", "rt-done | ✓ | ACQUIS", "rt-locked | 400 ¢",
          "rt-available | 700 ¢ | RECHERCHER →"},
         {"basic_transport>metallurgy " + none, "basic_transport>logistics " + none,
          "metallurgy>advanced_mining #1e4a6e~"}},
        {"a balance that is not a number buys nothing",
         {},
         notANumber,
         {"rt-poor | 250 ¢!", "rt-locked | 500 ¢!", "rt-locked | 400 ¢!", "rt-locked | 700 ¢!"},
         {"basic_transport>metallurgy " + none, "basic_transport>logistics " + none,
          "metallurgy>advanced_mining " + none}},
    };
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("2"));
    HudPort port;
    connectHudPort(port, h.hud);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.renderResearchPanel(c.researched, c.balance);
        QStringList looks;
        for (const QString& id : techIds) {
            looks << nodeLook(h, id);
        }
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(edgeLooks(h.hud), c.edges);
        // The palette's route card follows the same drawing.
        EXPECT_EQ(h.hud.lockedTypes().contains(QStringLiteral("route")),
                  !c.researched.contains(QStringLiteral("basic_transport")));
    }
}

TEST(ResearchPanel, NodeTextsAndPlaces)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("2"));
    h.hud.renderResearchPanel({}, 0);
    const struct
    {
        const char* id;
        const char* name;
        const char* code;
        QPointF place;
    } cases[] = {
        {"basic_transport", "Transport Réseau", "↳ BASIC_TRANSPORT", {130, 0}},
        {"metallurgy", "Métallurgie", "↳ METALLURGY", {0, 180}},
        {"logistics", "Hub Logistique", "↳ LOGISTICS", {260, 180}},
        {"advanced_mining", "Extraction Avancée", "↳ ADVANCED_MINING", {0, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QQuickItem* node = nodeItem(h, QLatin1String(c.id));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(findItem(node, QStringLiteral("rt-name"))->property("text").toString(),
                  QString::fromUtf8(c.name));
        EXPECT_EQ(findItem(node, QStringLiteral("rt-code"))->property("text").toString(),
                  QString::fromUtf8(c.code));
        EXPECT_EQ(node->position(), c.place);
        EXPECT_EQ(node->width(), 220);
        EXPECT_GE(node->height(), 140);
    }
    EXPECT_EQ(findItem(nodeItem(h, QStringLiteral("advanced_mining")), QStringLiteral("rt-desc"))
                  ->property("text")
                  .toString(),
              QStringLiteral("Extracteurs niveau 2 : +50 % de production de minerai."));
    // The tree area is centred in the panel's body.
    h.settle();
    QQuickItem* tree = h.item(QStringLiteral("rt-tree"));
    QQuickItem* body = h.item(QStringLiteral("research-content"));
    const QRectF area = test::sceneBox(tree);
    const QRectF bodyBox = test::sceneBox(body);
    EXPECT_EQ(area.size(), QSizeF(480, 500));
    EXPECT_NEAR(area.center().x(), bodyBox.center().x(), 1);
}

TEST(ResearchPanel, OnlyANodeThatCanBeBoughtTakesTheClick)
{
    HudHarness h;
    QStringList asked;
    HudCallbacks callbacks;
    callbacks.onResearchTech = [&asked](const QString& id) { asked << id; };
    h.hud.installHud(callbacks);
    h.press(QStringLiteral("2"));
    // Not drawn yet: nothing to click, nothing asked.
    h.hud.research()->nodeClicked(QStringLiteral("basic_transport"));
    EXPECT_TRUE(asked.isEmpty());

    h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450);
    for (const QString& id : techIds) {
        h.click(nodeItem(h, id));
    }
    EXPECT_EQ(asked, QStringList{QStringLiteral("logistics")});
}

TEST(ResearchPanel, LoadingUntilDrawnAndBlankAgainAfterRemoval)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("2"));
    h.settle();
    EXPECT_EQ(h.text(QStringLiteral("research-content")), QStringLiteral("Chargement…"));
    EXPECT_FALSE(shown(h.item(QStringLiteral("rt-tree"))));
    // The tree waiting unseen takes no room: the panel is as short as its text.
    QQuickItem* panel = h.item(QStringLiteral("hud-fp-research"));
    EXPECT_LT(panel->height(), 120);

    h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450);
    h.settle();
    EXPECT_EQ(h.text(QStringLiteral("research-content")), QString());
    EXPECT_TRUE(shown(h.item(QStringLiteral("rt-tree"))));
    EXPECT_GT(panel->height(), 500);

    // A new sign-in starts from the loading text and forgets the old tree.
    h.hud.removeHud();
    EXPECT_FALSE(h.hud.research()->drawn());
    h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450); // not installed: ignored
    h.hud.installHud({});
    h.press(QStringLiteral("2"));
    h.settle();
    EXPECT_EQ(h.text(QStringLiteral("research-content")), QStringLiteral("Chargement…"));
    EXPECT_FALSE(shown(h.item(QStringLiteral("rt-tree"))));
    EXPECT_EQ(nodeItem(h, QStringLiteral("basic_transport"))->property("status").toString(),
              QStringLiteral("rt-poor"));
}

TEST(ResearchPanel, RedrawsInPlaceAndPaintsEdgesOnlyWhenTheyChange)
{
    HudHarness h;
    h.window.resize(1024, 600); // short enough for the body to scroll
    h.hud.installHud({});
    h.hud.renderResearchPanel({}, 300);
    h.press(QStringLiteral("2"));
    h.settle();
    auto* edges = qobject_cast<ResearchEdges*>(h.item(QStringLiteral("rt-edges")));
    ASSERT_NE(edges, nullptr);
    const QList<QQuickItem*> nodes = findAll(h.window.contentItem(), QStringLiteral("rt-node"));
    QQuickItem* flick = findItem(h.item(QStringLiteral("hud-fp-research")), QStringLiteral("fp-body"));
    ASSERT_NE(flick, nullptr);
    ASSERT_GT(flick->property("contentHeight").toReal(), flick->height());
    const int paintedBefore = edges->paintCount();

    // Scrolling moves the painted edges; it does not paint them again.
    flick->setProperty("contentY", 120);
    h.settle();
    EXPECT_EQ(edges->paintCount(), paintedBefore) << "scrolling repainted the edges";
    // Neither does the periodic refresh with the same figures.
    h.hud.renderResearchPanel({}, 300);
    h.settle();
    EXPECT_EQ(edges->paintCount(), paintedBefore) << "an unchanged refresh repainted the edges";

    // New research: the edges are painted anew, the nodes stay the same items
    // and the body keeps its scroll.
    h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450);
    h.settle();
    EXPECT_NE(edges->paintCount(), paintedBefore);
    EXPECT_EQ(findAll(h.window.contentItem(), QStringLiteral("rt-node")), nodes);
    EXPECT_EQ(flick->property("contentY").toReal(), 120);
}

TEST(ResearchPanel, EdgesArePaintedWhereAndInTheColourTheyShould)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("2"));
    // The edge into advanced_mining runs straight down x = 110 from y = 320 to 360.
    const auto colourOnTheLastEdge = [&h] {
        const QImage image = grabEdges(h);
        const QColor left = image.pixelColor(109, 340);
        const QColor right = image.pixelColor(110, 340);
        return left.alpha() > right.alpha() ? left : right;
    };
    const QColor off = QColor::fromRgb(0, 0, 0, 0);
    const struct
    {
        const char* name;
        QStringList researched;
        QColor expected;
    } cases[] = {
        {"metallurgy not researched", {QStringLiteral("basic_transport")}, QColor(0x0f, 0x1e, 0x30)},
        {"both researched", techIds, QColor(0x22, 0xd3, 0xee)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.hud.renderResearchPanel(c.researched, 0);
        const QColor seen = colourOnTheLastEdge();
        ASSERT_GT(seen.alpha(), off.alpha());
        EXPECT_NEAR(seen.red(), c.expected.red(), 12);
        EXPECT_NEAR(seen.green(), c.expected.green(), 12);
        EXPECT_NEAR(seen.blue(), c.expected.blue(), 12);
        // Beside the line there is nothing.
        EXPECT_EQ(grabEdges(h).pixelColor(140, 340).alpha(), 0);
    }
}

} // namespace
