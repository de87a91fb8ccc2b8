// Placing, removing and linking modules.

#include "interior_builders.h"
#include "interior_edit.h"
#include "production_chain.h"

#include <gtest/gtest.h>

using namespace velmora::base;
using namespace velmora::base::sample;

namespace {

using Modules = QList<InteriorModule>;

// The digits reappear in the id that made() expects, so the two must be changed together.
constexpr qint64 now = 1'700'000'000'123;

// Builds the record an edit is expected to create: level 1, an id taken from the clock value, and
// a direction for conveyors alone.
InteriorModule made(const char* type, qint64 x, qint64 z, std::optional<QString> direction = std::nullopt)
{
    return InteriorModule{
        QStringLiteral("mod_1700000000123"), QString::fromUtf8(type), x, z, 1, std::move(direction)};
}

} // namespace

TEST(InteriorEdit, PlacingKeepsToValidFreeCells)
{
    // An extractor on (1, 1); a server record of a conveyor stored on (2, 2) (its
    // source far outside the floor); a conveyor from (1, 1) ending on (-1, 0).
    const Modules base{module("extractor", 1, 1), conveyor(-48, -48, "0,0"), conveyor(1, 1, "-1,0")};
    // Half extent 4 leaves the cells -3 to 3 on both axes; 4 and -4 are already the border.
    const int h = 4;
    const struct
    {
        const char* name;
        const char* type;
        Cell cell;
        bool placed;
    } rows[] = {
        {"inner edge cell", "foundry", {3, -3}, true},
        {"x = h", "foundry", {4, 0}, false},
        {"x = −h", "foundry", {-4, 0}, false},
        {"z = h", "foundry", {0, 4}, false},
        {"z = −h", "foundry", {0, -4}, false},
        {"far outside", "foundry", {0, 1000}, false},
        {"on a module", "foundry", {1, 1}, false},
        {"on a conveyor's stored cell", "landing_pad", {2, 2}, true},
        {"where a conveyor ends", "constructor", {-1, 0}, true},
        {"conveyors are linked, not placed", "conveyor", {0, 1}, false},
        {"not a module of the catalog", "reactor", {0, 1}, false},
    };
    // A conveyor does not occupy the floor: neither its stored cell nor the cell it ends on blocks
    // a placement. Modules do block their own cell.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Modules> result =
            placeModule(base, QString::fromUtf8(row.type), row.cell, h, now);
        if (row.placed) {
            // The new record goes at the end and the earlier ones keep their order. A refused
            // placement gives an empty optional, not an unchanged list.
            EXPECT_EQ(result, base + Modules{made(row.type, row.cell.x, row.cell.z)});
        } else {
            EXPECT_FALSE(result);
        }
    }
}

TEST(InteriorEdit, RecordsMadeInOneMillisecondAreToldApartByTheirCells)
{
    Modules modules = *placeModule({}, u"extractor", {0, 0}, 4, now);
    modules = *placeModule(modules, u"foundry", {1, 0}, 4, now);
    // Both ids come from the same clock value, so an id cannot serve as a key. The steps below
    // must find records by their cells.
    ASSERT_EQ(modules[0].id, modules[1].id);

    const LinkResult source = linkClick(modules, {0, 0}, std::nullopt, now);
    // linkClick holds no state between clicks; the caller passes the source from the first result
    // into the second call.
    const LinkResult linked = linkClick(modules, {1, 0}, source.source, now);
    ASSERT_EQ(linked.outcome, LinkOutcome::Linked);
    // The conveyor is stored at its source cell plus 50, so a source of (0, 0) gives (50, 50),
    // while the target goes into the direction text.
    EXPECT_EQ(linked.modules->back(), made("conveyor", 50, 50, QStringLiteral("1,0")));

    EXPECT_EQ(removeAt(*linked.modules, {1, 0}), (Modules{modules[0], linked.modules->back()}));
    // Removing the extractor also removes the conveyor at (50, 50), as that is where conveyors
    // leaving (0, 0) are stored.
    EXPECT_EQ(removeAt(*linked.modules, {0, 0}), (Modules{modules[1]}));
}

TEST(InteriorEdit, RemovingAModuleTakesItsOutgoingConveyorOnly)
{
    // extractor (0, 0) → foundry (1, 0) → constructor (2, 0)
    const InteriorModule extractor = module("extractor", 0, 0);
    const InteriorModule foundry = module("foundry", 1, 0);
    const InteriorModule constructor = module("constructor", 2, 0);
    const InteriorModule intoFoundry = conveyor(0, 0, "1,0");
    const InteriorModule outOfFoundry = conveyor(1, 0, "2,0");
    const Modules chain{extractor, foundry, constructor, intoFoundry, outOfFoundry};

    const Modules withoutFoundry = removeAt(chain, {1, 0});
    EXPECT_EQ(withoutFoundry, (Modules{extractor, constructor, intoFoundry}));
    // The extractor still has its outgoing conveyor and so counts as wired, even though the
    // conveyor now ends on an empty cell. The constructor was wired only through the conveyor that
    // went with the foundry.
    EXPECT_TRUE(isWired(extractor, wiringSet(withoutFoundry)));
    EXPECT_FALSE(isWired(constructor, wiringSet(withoutFoundry)));

    const struct
    {
        const char* name;
        Modules modules;
        // This is a stored cell, so a conveyor is picked at its source plus 50: (51, 50) means the
        // one leaving (1, 0).
        Cell picked;
        Modules expected;
    } rows[] = {
        {"a conveyor's bar removes that conveyor alone",
         chain,
         {51, 50},
         {extractor, foundry, constructor, intoFoundry}},
        {"a malformed conveyor's cube likewise",
         chain + Modules{conveyor(2, 0, std::nullopt)},
         {52, 50},
         chain},
        {"nothing stored there", chain, {3, 3}, chain},
        {"every record on the cell goes",
         {foundry, extractor, module("foundry", 1, 0), intoFoundry, outOfFoundry},
         {1, 0},
         {extractor, intoFoundry}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // When nothing is stored on the picked cell the list comes back unchanged, and in the
        // other rows the remaining records keep their order.
        EXPECT_EQ(removeAt(row.modules, row.picked), row.expected);
    }
}

TEST(InteriorEdit, LinkingHasFiveOutcomes)
{
    const InteriorModule extractor = module("extractor", 0, 0);
    const InteriorModule foundry = module("foundry", 1, 0);
    const InteriorModule pad = module("landing_pad", -3, -2);
    const Modules free{extractor, foundry, pad};
    const Modules fed = free + Modules{conveyor(0, 0, "1,0")};
    // The trailing line break makes the direction malformed, but the record still occupies the
    // outgoing place of (0, 0).
    const Modules malformedOut = free + Modules{conveyor(0, 0, "1,0\n")};

    const std::optional<Cell> none;
    const struct
    {
        const char* name;
        Modules modules;
        Cell picked;
        // The source pending before the click; empty means that this click is the first of a pair.
        std::optional<Cell> source;
        LinkOutcome outcome;
        std::optional<Cell> sourceAfter;
        std::optional<InteriorModule> added; // with Linked
    } rows[] = {
        {"nothing on the picked cell", free, {5, 5}, Cell{0, 0}, LinkOutcome::Ignored, Cell{0, 0}, {}},
        {"a conveyor picked", fed, {50, 50}, Cell{1, 0}, LinkOutcome::Ignored, Cell{1, 0}, {}},
        {"first click sets the source", free, {0, 0}, none, LinkOutcome::SourceSet, Cell{0, 0}, {}},
        {"the source again clears it", free, {0, 0}, Cell{0, 0}, LinkOutcome::SourceCleared, none, {}},
        {"second click links",
         free,
         {1, 0},
         Cell{0, 0},
         LinkOutcome::Linked,
         none,
         made("conveyor", 50, 50, QStringLiteral("1,0"))},
        {"into a negative cell",
         free,
         {-3, -2},
         Cell{1, 0},
         LinkOutcome::Linked,
         none,
         made("conveyor", 51, 50, QStringLiteral("-3,-2"))},
        {"two modules may feed each other",
         fed,
         {0, 0},
         Cell{1, 0},
         LinkOutcome::Linked,
         none,
         made("conveyor", 51, 50, QStringLiteral("0,0"))},
        {"a source that already feeds is refused, whatever the target",
         fed,
         {-3, -2},
         Cell{0, 0},
         LinkOutcome::Refused,
         none,
         {}},
        {"a malformed outgoing conveyor counts too",
         malformedOut,
         {-3, -2},
         Cell{0, 0},
         LinkOutcome::Refused,
         none,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LinkResult result = linkClick(row.modules, row.picked, row.source, now);
        EXPECT_EQ(result.outcome, row.outcome);
        // An ignored click keeps the pending source, so the user can go on to pick a target.
        // Clearing, linking and refusing all end the pair and leave no source.
        EXPECT_EQ(result.source, row.sourceAfter);
        if (row.added) {
            // A list is returned only when a link was made, with the conveyor appended. Otherwise
            // the caller has nothing to store.
            EXPECT_EQ(result.modules, row.modules + Modules{*row.added});
        } else {
            EXPECT_FALSE(result.modules);
        }
    }
    // The interior mode's test expects this same text in its notice, so a change of wording has to
    // be made in both.
    EXPECT_EQ(alreadyLinkedNotice, QStringLiteral("Ce module a déjà un convoyeur sortant."));
}

TEST(InteriorEdit, PreviewLineEndsOnTheModuleOrTheConveyorsSource)
{
    const Modules modules{module("foundry", 1, 0), conveyor(2, -1, "1,0"), conveyor(3, 3, std::nullopt)};
    EXPECT_EQ(linkPreviewEnd(modules, {1, 0}), (Cell{1, 0}));
    // Over a conveyor the line ends at the cell it leaves: (52 - 50, 49 - 50) = (2, -1). The
    // target in its direction plays no part.
    EXPECT_EQ(linkPreviewEnd(modules, {52, 49}), (Cell{2, -1}));
    // The source follows from the stored cell alone, so a conveyor without a direction still gives
    // (3, 3).
    EXPECT_EQ(linkPreviewEnd(modules, {53, 53}), (Cell{3, 3}));
}
