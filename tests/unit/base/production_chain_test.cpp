// The production chain: wiring, the chain check with its status line and sphere
// colours, and the production estimate with the panel's texts.

#include "interior_builders.h"
#include "interior_edit.h"
#include "module_catalog.h"
#include "production_chain.h"

#include <gtest/gtest.h>

using namespace velmora::base;
using namespace velmora::base::sample;

namespace {

using Modules = QList<InteriorModule>;

// Colours as 0xRRGGBB, written out here so that a changed value in the code fails the test. The
// rows below give their order: green when the chain is complete, yellow for a wired module, orange
// when no module of the type is wired, red for an unwired module whose type is wired elsewhere.
constexpr quint32 green = 0x22C55E;
constexpr quint32 yellow = 0xFBBF24;
constexpr quint32 orange = 0xF97316;
constexpr quint32 red = 0xEF4444;

// Keeps the spheres' order, so comparing the result checks their number and order along with the
// colours.
QList<quint32> sphereColours(const Modules& modules)
{
    QList<quint32> colours;
    for (const StatusSphere& sphere : statusSpheres(modules)) {
        colours.append(sphere.colour);
    }
    return colours;
}

} // namespace

TEST(ProductionChain, StatusLineNamesMissingTypesFirstThenUnwiredOnes)
{
    // Missing types hide unwired ones: with no constructor, the line names only that one, although
    // nothing is wired. Complete asks only that each of the four types has a wired module, not
    // that the conveyors form one path: 1 to 0 and 3 to 2 suffice, with no link between the
    // foundry and the constructor.
    const struct
    {
        const char* name;
        Modules modules;
        const char* text;
        bool ok;
    } rows[] = {
        {"empty interior", {}, "Manque : Foreuse, Fonderie, Constructeur, Pad drone", false},
        {"four types, no conveyor", fourTypes(),
         "Relier via convoyeur : Foreuse, Fonderie, Constructeur, Pad drone", false},
        {"extractor → foundry", fourTypes() + Modules{conveyor(0, 0, "1,0")},
         "Relier via convoyeur : Constructeur, Pad drone", false},
        {"missing types win over unwired ones",
         {module("extractor", 0, 0), module("foundry", 1, 0), module("landing_pad", 3, 0)},
         "Manque : Constructeur",
         false},
        {"complete", completeChain(), "✓ Chaîne complète — production active", true},
        {"direction of the conveyors plays no part",
         fourTypes() + Modules{conveyor(1, 0, "0,0"), conveyor(3, 0, "2,0")},
         "✓ Chaîne complète — production active", true},
        {"a type counts as wired through any one of its modules",
         completeChain() + Modules{module("extractor", -2, -2), module("foundry", -3, -3)},
         "✓ Chaîne complète — production active", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ChainCheck chain = checkChain(row.modules);
        EXPECT_EQ(chain.complete, row.ok);
        // The line is made from the check alone, so its ok flag must agree with complete in every
        // row.
        const StatusLine line = statusLine(chain);
        EXPECT_EQ(line.text, QString::fromUtf8(row.text));
        EXPECT_EQ(line.ok, row.ok);
    }
}

TEST(ProductionChain, SphereColoursFollowTheFirstMatchingStatus)
{
    // Only the extractor and the foundry are wired here. Adding a lone extractor to this gives
    // red, since another one is wired, while a lone constructor gives orange, since no constructor
    // is.
    const Modules partial = fourTypes() + Modules{conveyor(0, 0, "1,0")};
    const struct
    {
        const char* name;
        Modules modules;
        QList<quint32> colours; // one per sphere, in list order
    } rows[] = {
        {"empty interior has no sphere", {}, {}},
        {"four unwired types", fourTypes(), {orange, orange, orange, orange}},
        {"extractor → foundry", partial, {yellow, yellow, orange, orange}},
        {"a lone second extractor beside a wired one",
         partial + Modules{module("extractor", -2, 2)},
         {yellow, yellow, orange, orange, red}},
        {"a lone module of an unwired type",
         partial + Modules{module("constructor", -2, 2)},
         {yellow, yellow, orange, orange, orange}},
        {"complete chain: every module green, wired or not",
         completeChain() + Modules{module("extractor", -2, 2)},
         {green, green, green, green, green}},
        {"conveyors and unknown types get none",
         Modules{module("reactor", 1, 1), conveyor(1, 1, "2,2"), module("foundry", 2, 2)},
         {yellow}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sphereColours(row.modules), row.colours);
    }
    // A sphere points back at its record.
    const QList<StatusSphere> spheres = statusSpheres({module("reactor", 1, 1), module("foundry", 2, 2)});
    // Guards the access to the first element below.
    ASSERT_EQ(spheres.size(), 1);
    // The reactor at position 0 has no sphere, so the first sphere carries 1: index is the
    // position in the module list, not among the spheres.
    EXPECT_EQ(spheres[0].index, 1);
}

TEST(ProductionChain, WiringMatchesTheWholeDirectionTextAsWritten)
{
    // A conveyor leaves the extractor at (-2, -2); modules wait at (3, 4), (-3, -2) and (0, 0).
    const Modules targets{module("foundry", 3, 4), module("constructor", -3, -2),
                          module("landing_pad", 0, 0)};
    const struct
    {
        // Two separate rules are at work. A well-formed text wires the source whatever cell it
        // names, while a target is wired only if the text equals its own coordinates written
        // plainly. "03,4" therefore wires the source but not the module at (3, 4), although the
        // drawn bar reads leading zeros as numbers.
        const char* name;
        std::optional<QString> direction;
        bool sourceWired;
        QList<bool> targetsWired; // (3, 4), (-3, -2), (0, 0)
    } rows[] = {
        {"plain cell", QStringLiteral("3,4"), true, {true, false, false}},
        {"negative cell", QStringLiteral("-3,-2"), true, {false, true, false}},
        {"leading zero is another text", QStringLiteral("03,4"), true, {false, false, false}},
        {"zero", QStringLiteral("0,0"), true, {false, false, true}},
        {"minus zero is another text", QStringLiteral("-0,0"), true, {false, false, false}},
        {"leading zero after a minus", QStringLiteral("-3,-02"), true, {false, false, false}},
        {"trailing newline is malformed", QStringLiteral("3,4\n"), false, {false, false, false}},
        {"space is malformed", QStringLiteral("3, 4"), false, {false, false, false}},
        {"plus sign is malformed", QStringLiteral("+3,4"), false, {false, false, false}},
        {"missing number is malformed", QStringLiteral("3,"), false, {false, false, false}},
        {"null direction", std::nullopt, false, {false, false, false}},
        {"ending on an empty cell", QStringLiteral("1,1"), true, {false, false, false}},
        // Well formed however large: it wires its source, as the server counts it.
        {"target beyond any floor", QStringLiteral("99999999999999999999,0"), true, {false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The conveyor comes last and always leaves the extractor's cell, so modules[0] is its
        // source in every row.
        const Modules modules =
            Modules{module("extractor", -2, -2)} + targets + Modules{conveyor(-2, -2, row.direction)};
        const WiringSet wiring = wiringSet(modules);
        EXPECT_EQ(isWired(modules[0], wiring), row.sourceWired);
        QList<bool> wired;
        for (const InteriorModule& target : targets) {
            wired.append(isWired(target, wiring));
        }
        // Comparing all three flags at once also catches a direction that wires a module it does
        // not name.
        EXPECT_EQ(wired, row.targetsWired);
    }

    // The conveyor that ends on an empty cell wires a module placed there later.
    const Modules modules{module("extractor", -2, -2), conveyor(-2, -2, "1,1")};
    const std::optional<Modules> placed = placeModule(modules, u"foundry", {1, 1}, 4, 0);
    // Stops here if the placement was refused, because the next line reads the new module from the
    // end of the list.
    ASSERT_TRUE(placed);
    EXPECT_TRUE(isWired(placed->back(), wiringSet(*placed)));

    // Only conveyors wire, whatever text another record carries.
    const Modules notConveyors{
        module("extractor", 0, 0),
        InteriorModule{{}, QStringLiteral("reactor"), 50, 50, 1, QStringLiteral("0,0")}};
    // The reactor sits at 50, 50, where a conveyor leaving (0, 0) would be stored, and has a valid
    // direction, so only its type keeps it out of the set.
    EXPECT_TRUE(wiringSet(notConveyors).isEmpty());
}

TEST(ProductionChain, EstimateAndPanelTexts)
{
    Modules elevenExtractors = completeChain();
    // Exact arithmetic would give 12 × 10 / 4 = 30. The mean 12 / 11 has no exact binary value, so
    // 11 × 10 × mean ends just under 120 and a quarter of it floors to 29. Adding up the levels
    // first would give 30 and fail this row.
    elevenExtractors[0].level = 2; // 2 + 10 × 1 = 12 over eleven extractors
    // No conveyor touches these ten, yet they count toward the estimate: once the chain is
    // complete, wired and unwired extractors are treated alike.
    for (int i = 0; i < 10; ++i) {
        elevenExtractors.append(module("extractor", -3, i - 3));
    }
    // Two extractors of mean level 1.5 give 2 × 10 × 1.5 / 4 = 7.5, floored to 7. The panel rounds
    // the level for display only, and the half goes up to 2.
    Modules halfLevel = completeChain();
    halfLevel.append(module("extractor", -3, 0, 2)); // mean 1.5
    Modules highLevels = completeChain();
    // One extractor at this level gives 1000000 × 10 / 4 = 2500000 per tick, large enough to show
    // whether a text would switch to an exponent or add separators.
    highLevels[0].level = 1'000'000;

    const struct
    {
        const char* name;
        Modules modules;
        double perTick;
        const char* rate;
        const char* detail; // nullptr: no detail line
    } rows[] = {
        {"one level-1 extractor", completeChain(), 2, "+24/min", "2/tick · 1 foreuse(s) nv.1"},
        {"eleven extractors summing to 12: n × 10 × mean / 4 floors to 29", elevenExtractors, 29, "+348/min",
         "29/tick · 11 foreuse(s) nv.1"},
        {"mean level 1.5 shows as 2", halfLevel, 7, "+84/min", "7/tick · 2 foreuse(s) nv.2"},
        {"large figures stay plain digits", highLevels, 2'500'000, "+30000000/min",
         "2500000/tick · 1 foreuse(s) nv.1000000"},
        {"inactive with extractors", fourTypes(), 0, "— inactif", nullptr},
        {"inactive when empty", {}, 0, "— inactif", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The estimate and both texts take the same flag, as an incomplete chain yields nothing
        // however many extractors there are.
        const bool complete = checkChain(row.modules).complete;
        const ProductionEstimate estimate = estimateProduction(row.modules, complete);
        EXPECT_EQ(estimate.perTick, row.perTick);
        // The minute figure is twelve times the already floored tick figure: 7.5 becomes 7 and
        // then 84, not 90.
        EXPECT_EQ(estimate.perMinute, row.perTick * 12);
        EXPECT_EQ(productionRateText(estimate, complete), QString::fromUtf8(row.rate));
        const std::optional<QString> detail = productionDetailText(estimate, complete);
        EXPECT_EQ(detail.has_value(), row.detail != nullptr);
        // EXPECT_EQ above does not stop the test, so both sides are checked again before they are
        // read.
        if (detail && row.detail) {
            EXPECT_EQ(*detail, QString::fromUtf8(row.detail));
        }
    }
    // With no extractor the mean level is 1 by rule, which avoids dividing zero by zero.
    EXPECT_EQ(estimateProduction({}, false).meanLevel, 1.0);
}

TEST(ProductionChain, ToolCountsAndPanelTexts)
{
    // A conveyor the drawing cannot lay still counts on the conveyor button.
    const Modules modules{module("extractor", 0, 0), module("extractor", 1, 0), module("reactor", 2, 0),
                          conveyor(0, 0, "1,0"), conveyor(1, 0, "oops")};
    // Counts follow the catalog's order, with the extractor first and the conveyor last. The
    // reactor is not in the catalog, so the counts add up to 4 for five records.
    QList<qsizetype> counts;
    for (const ModuleKind& kind : moduleCatalog()) {
        counts.append(countOfType(modules, kind.type));
    }
    EXPECT_EQ(counts, (QList<qsizetype>{2, 0, 0, 0, 2}));

    EXPECT_EQ(panelTitle(3), QStringLiteral("INTÉRIEUR — Bâtiment minier Nv.3"));
    // The hint depends only on whether a source cell has been picked: with one it names the cell
    // and asks for the destination, without one it asks for both.
    EXPECT_EQ(conveyorHint(Cell{-2, 3}), QStringLiteral("Source (-2, 3) — cliquer sur destination"));
    EXPECT_EQ(conveyorHint(std::nullopt), QStringLiteral("Cliquer sur un module source, puis destination"));
}
