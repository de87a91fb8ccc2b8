// Resource hotspots: colours and glyphs, badge images, layout, consumption by
// mining buildings, and the per-frame shading.
#include "engine/color.h"
#include "engine/nodes.h"
#include "hotspots.h"
#include "seeded_random.h"
#include "surface_coords.h"

#include <QDir>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

// Shorthand for the angle arithmetic below: phi runs from 0 at one pole to pi at the other, and
// theta goes round the axis with a period of 2 pi.
constexpr double pi = std::numbers::pi;
// The centre lies off the origin on all three axes, so a position and its offset from the centre
// differ. A calculation that mixes up the two gives a wrong direction here instead of passing by
// luck.
const vec3 planetCentre(3.0f, -1.0f, 2.0f);
constexpr float planetRadius = 1.5f;

// Both fields are optional because a record may lack either one. Passing std::nullopt as the type
// or the richness builds such an incomplete record.
PlanetResource resource(std::optional<QString> type, std::optional<double> richness = 0.5)
{
    return {std::move(type), richness};
}

// The default id 42 is what gives the expected keys their "42:" prefix. Passing std::nullopt as
// the id makes a planet whose hotspots get an empty key.
world::PlanetObject planetWith(std::optional<QString> size, QList<PlanetResource> resources,
                               std::optional<JsonId> id = JsonId::fromNumber(42))
{
    world::PlanetObject object;
    object.planet.id = id;
    object.planet.name = QStringLiteral("Kessa");
    object.planet.angle = 1.25;
    object.planet.size = std::move(size);
    object.planet.resources = std::move(resources);
    object.worldPos = planetCentre;
    object.radius = planetRadius;
    return object;
}

const QList<PlanetResource> threeResources{resource("ore", 0.2), resource("metal_ore", 0.9),
                                           resource("water", 0.5)};

// A generated surface: the scene, its records and the shared image cache.
struct Surface
{
    // The three members are separate so that a test can drop the scene and the records while
    // keeping the painted images, which is how the rebuild test tells reuse from repainting.
    engine::Object3D scene{engine::ObjectKind::Scene};
    SurfaceObjects objects;
    HotspotTextures textures;

    // The variant is derived from the same luminance that is passed on, so the chosen image and
    // the brightness stored in each state agree. A test that wants a light planet needs to change
    // just this one number.
    void generate(const world::PlanetObject& planet, double luminance = 0.3)
    {
        generateHotspots(scene, planet, hotspotVariant(luminance), luminance, objects, textures);
    }
    QStringList keys() const
    {
        QStringList out;
        for (const HotspotState& state : objects.hotspotStates)
            out << state.key;
        return out;
    }
};

// Measures the angle about planetCentre, so it suits sprites laid out around that centre, as
// planetWith and placedSpot do. It reads the sprite's real position rather than the stored normal.
double phiOf(const HotspotState& state)
{
    return surfaceAngles(planetCentre, state.sprite->position).phi;
}

} // namespace

// ---- Colours, glyphs, keys ----------------------------------------------------

TEST(HotspotTables, ColoursGlyphsAndKeys)
{
    // Colours are 0xRRGGBB. The darkening is not one plain factor on the bytes: FF falls to 9E,
    // 158/255 or about 0.62, while 4D falls to 2C, 44/77 or about 0.57. Black stays black.
    struct ColourRow
    {
        std::uint32_t in, light;
    };
    for (const ColourRow& row : {ColourRow{0xFCD34D, 0x9C822C}, ColourRow{0xE2E8F0, 0x8B8F94},
                                 ColourRow{0xFFFFFF, 0x9E9E9E}, ColourRow{0x000000, 0x000000}}) {
        EXPECT_EQ(lightVariantColor(row.in), row.light) << std::hex << row.in;
    }

    EXPECT_EQ(hotspotColor(u"ore"), 0xFCD34Du);
    EXPECT_EQ(hotspotColor(u"metal"), 0xE2E8F0u);
    // White is the expected colour both for metal_ore and for the unlisted type plasma, so an
    // unknown resource still gets a usable badge.
    EXPECT_EQ(hotspotColor(u"metal_ore"), 0xFFFFFFu);
    EXPECT_EQ(hotspotColor(u"plasma"), 0xFFFFFFu);

    // The second code point, U+FE0F, asks for the emoji form of the pick sign. It is part of the
    // expected string, so a table entry without it would not match.
    EXPECT_EQ(hotspotGlyphText(u"ore"), QString::fromUcs4(U"\u26CF\uFE0F"));
    EXPECT_EQ(hotspotGlyphText(u"grain"), QString::fromUcs4(U"\U0001F33E"));
    // A type without a glyph falls back to its first two letters in upper case, so metal_ore reads
    // ME and xenon reads XE.
    EXPECT_EQ(hotspotGlyphText(u"metal_ore"), u"ME");
    EXPECT_EQ(hotspotGlyphText(u"xenon"), u"XE");

    // The colour goes into the key as lower-case hex without leading zeros: 0x0A0B0C becomes a0b0c
    // and black becomes a single 0. Code that builds such a key by hand has to drop the zeros too.
    EXPECT_EQ(hotspotTextureKey(u"ore", 0xFCD34D, HotspotVariant::Dark), u"ore:fcd34d:dark");
    EXPECT_EQ(hotspotTextureKey(u"water", 0x0A0B0C, HotspotVariant::Light), u"water:a0b0c:light");
    EXPECT_EQ(hotspotTextureKey(u"x", 0x000000, HotspotVariant::Light), u"x:0:light");

    // The limit itself counts as light: 0.58 gives Light and 0.5799 still gives Dark.
    EXPECT_EQ(hotspotVariant(0.58), HotspotVariant::Light);
    EXPECT_EQ(hotspotVariant(0.5799), HotspotVariant::Dark);
    EXPECT_EQ(hotspotVariant(0.5), HotspotVariant::Dark);
}

// ---- Badge images ---------------------------------------------------------------

TEST(HotspotTextures, PaintsEachKeyOnceAndSharesTheTexture)
{
    HotspotTextures textures;
    // Holding this result keeps the first texture alive for the whole test, so the pointer
    // comparisons further down cannot be fooled by a new texture at a reused address.
    const HotspotImage first = textures.makeHotspotTexture("ore", 0xFCD34D, HotspotVariant::Dark);
    ASSERT_TRUE(first.texture);
    EXPECT_EQ(first.image.size(), QSize(128, 128));
    EXPECT_EQ(first.texture->width(), 128);
    EXPECT_EQ(first.texture->colorSpace, engine::ColorSpace::Srgb);
    // Transparent corners, an opaque glow in the middle.
    EXPECT_EQ(qAlpha(first.image.pixel(0, 0)), 0);
    // The sample lies on the vertical midline of the 128-pixel image, 24 rows above the middle
    // row. The bound of 100 out of 255 leaves room for the exact strength of the paint.
    EXPECT_GT(qAlpha(first.image.pixel(64, 40)), 100);

    EXPECT_EQ(textures.makeHotspotTexture("ore", 0xFCD34D, HotspotVariant::Dark).texture, first.texture);
    EXPECT_EQ(textures.paintedCount(), 1);
    // Type, colour and variant all belong to the cache key. Changing the variant alone, and then
    // the colour under the same variant, each adds one painting, which makes three together with
    // the first; the repeated request adds none.
    EXPECT_NE(textures.makeHotspotTexture("ore", 0xFCD34D, HotspotVariant::Light).texture, first.texture);
    EXPECT_NE(textures.makeHotspotTexture("ore", 0x9C822C, HotspotVariant::Light).texture, first.texture);
    EXPECT_EQ(textures.paintedCount(), 3);
    EXPECT_EQ(textures.size(), 3);
}

// Not a check a machine can make: every badge on light and dark ground, for a
// person to look at (glyphs centred, the two-letter fallback readable).
TEST(HotspotTextures, ContactSheet)
{
    // The sheet takes its rows from the glyph table itself, so a new glyph shows up without a
    // change here. The two types added by hand show the letter fallback.
    QStringList types;
    for (const ResourceGlyph& glyph : ResourceGlyphs)
        types << QString::fromLatin1(glyph.resourceType.data(),
                                     static_cast<qsizetype>(glyph.resourceType.size()));
    types << QStringLiteral("metal_ore") << QStringLiteral("xenon");

    HotspotTextures textures;
    // A cell is the 128-pixel badge plus a margin of 4 on either side. With the label column the
    // sheet is 120 + 4 * 136 = 664 pixels wide.
    constexpr int cell = 136;
    constexpr int label = 120;
    const QColor grounds[] = {QColor(0x0B, 0x10, 0x20), QColor(0xD8, 0xD4, 0xCC)};
    QImage sheet(label + 4 * cell, static_cast<int>(types.size()) * cell,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the fill has to come before any drawing. Otherwise the
    // label column would keep random content behind the text.
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    for (int row = 0; row < types.size(); ++row) {
        const QString& type = types[row];
        const std::uint32_t colour = hotspotColor(type);
        painter.setPen(Qt::white);
        painter.drawText(QRect(4, row * cell, label - 8, cell), Qt::AlignVCenter, type);
        // The light image is painted in the darkened colour, the same pairing that generation uses
        // for a light planet.
        const HotspotImage images[] = {
            textures.makeHotspotTexture(type, colour, HotspotVariant::Dark),
            textures.makeHotspotTexture(type, lightVariantColor(colour), HotspotVariant::Light),
        };
        // The column number picks two things: column / 2 the image and column % 2 the ground. So
        // columns 0 and 1 show the dark image on the dark and then the light ground, and columns 2
        // and 3 do the same with the light image.
        for (int column = 0; column < 4; ++column) {
            const QRect box(label + column * cell, row * cell, cell, cell);
            painter.fillRect(box, grounds[column % 2]);
            painter.drawImage(box.topLeft() + QPoint(4, 4), images[column / 2].image);
        }
    }
    // Painting must be finished before the image is saved. The painter itself lives until the end
    // of the test, so it is ended by hand here.
    painter.end();

    // Two variants per type make two paintings each. The count holds as long as no type appears
    // twice in the list, because a repeated key would come from the cache.
    EXPECT_EQ(textures.paintedCount(), 2 * types.size());
    const QString folder = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/hotspot_badges.png")));
}

// ---- Generation ------------------------------------------------------------------

TEST(GenerateHotspots, GiantPlanetGetsThreeKeyedSpotsPerResource)
{
    Surface surface;
    surface.generate(planetWith("giant", threeResources));

    // Keys read planet id, resource type, running number. Resources keep the order of the planet's
    // list, and the number starts again at 0 for each of these three types.
    EXPECT_EQ(surface.keys(),
              QStringList({"42:ore:0", "42:ore:1", "42:ore:2", "42:metal_ore:0", "42:metal_ore:1",
                           "42:metal_ore:2", "42:water:0", "42:water:1", "42:water:2"}));
    ASSERT_EQ(surface.objects.resourceHotspots.size(), 9u);
    EXPECT_EQ(surface.scene.children().size(), 9u);
    // The index in the list fixes a spot's height on the sphere. Of nine spots, number 0 has cos
    // phi = 1 - 1/9, about 27 degrees from the pole, and number 4 has cos phi = 0, on the equator.
    // Equal steps in cos phi give bands of equal area.
    for (std::size_t i = 0; i < 9; ++i) {
        const HotspotState& state = surface.objects.hotspotStates[i];
        // Both lists run in step: entry i of one describes the sprite at entry i of the other.
        EXPECT_EQ(state.sprite, surface.objects.resourceHotspots[i]);
        EXPECT_EQ(state.sprite->tagString("hotspotKey"), state.key.toStdString());
        EXPECT_EQ(state.sprite->tagString("resourceType"), state.resourceType.toStdString());
        // Hotspots sit 1.04 · R out, and the surface lift adds 2.5 %.
        EXPECT_NEAR(glm::length(state.sprite->position - planetCentre), 1.066f * planetRadius, 1e-4f);
        EXPECT_NEAR(glm::length(state.normal), 1.0f, 1e-5f);
        // Two unit vectors with a dot product of 1 point the same way, so the stored normal is the
        // outward direction at the sprite. The shading relies on that normal.
        EXPECT_NEAR(glm::dot(state.normal, glm::normalize(state.sprite->position - planetCentre)), 1.0f,
                    1e-5f);
        // phi steps down the sphere in generation order.
        EXPECT_NEAR(phiOf(state), std::acos(1.0 - 2.0 * (static_cast<double>(i) + 0.5) / 9.0), 1e-4);
    }
}

TEST(GenerateHotspots, SmallPlanetGetsOneSpotPerResourceDownTheSphere)
{
    Surface surface;
    const world::PlanetObject planet = planetWith("small", threeResources);
    surface.generate(planet);

    ASSERT_EQ(surface.objects.hotspotStates.size(), 3u);
    // The general formula for N = 3: cos phi is 1 - 2 * 0.5 / 3 = 2/3 for the first spot, 0 for
    // the second and -2/3 for the third.
    const double phis[] = {std::acos(2.0 / 3.0), pi / 2, std::acos(-2.0 / 3.0)};
    // One generator value per hotspot, after the golden-angle step.
    world::SeededRandom generator(world::planetSeed(planet.planet) + 7777u);
    // The loop has to run in generation order, because each pass takes the next value from the
    // seeded generator. A skipped or additional draw would shift the theta of the spots after it.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const HotspotState& state = surface.objects.hotspotStates[static_cast<std::size_t>(k)];
        // Theta advances by the golden angle, pi * (3 - sqrt 5) or about 137.5 degrees, per spot,
        // plus 0.15 times the drawn value. The radius passed is 1.04 R; surfacePoint adds its own
        // lift on top.
        const vec3 expected = surfacePoint(planetCentre, 1.04f * planetRadius, phis[k],
                                           pi * (3.0 - std::sqrt(5.0)) * k + 0.15 * generator.next());
        EXPECT_NEAR(phiOf(state), phis[k], 1e-4);
        EXPECT_NEAR(glm::length(state.sprite->position - expected), 0.0f, 1e-5f);
    }
}

TEST(GenerateHotspots, VariantDecidesImageOpacityAndBlending)
{
    struct Row
    {
        const char* what;
        double luminance;
        bool light;
    };
    // The second row sits exactly on the limit, so it also fixes that generation treats 0.58 as
    // light, like hotspotVariant does.
    for (const Row& row : {Row{"dark planet", 0.3, false}, Row{"exactly 0.58", 0.58, true}}) {
        SCOPED_TRACE(row.what);
        Surface surface;
        surface.generate(planetWith("tiny", {resource("ore", 0.5)}), row.luminance);
        ASSERT_EQ(surface.objects.hotspotStates.size(), 1u);
        const HotspotState& state = surface.objects.hotspotStates.front();
        const engine::SpriteMaterial& material = *state.material;
        // Sprite and state share one material object. The shading writes through the state, and
        // the change shows on the sprite without copying anything back.
        EXPECT_EQ(state.sprite->material.get(), state.material.get());

        // With the richness of 0.5 the side is 0.28 of the planet's radius, halfway between the
        // 0.22 and 0.34 expected for the two ends of the richness range in the test of bad
        // records.
        EXPECT_FLOAT_EQ(state.baseScale, planetRadius * 0.28f);
        EXPECT_FLOAT_EQ(state.sprite->scale.x, planetRadius * 0.28f);
        EXPECT_FLOAT_EQ(state.sprite->scale.y, planetRadius * 0.28f);
        // Both base opacities are stored whatever the variant, because the shading may later
        // switch a spot from one look to the other.
        EXPECT_FLOAT_EQ(state.baseOpacityDark, 0.775f);
        EXPECT_FLOAT_EQ(state.baseOpacityLight, 0.93f);
        EXPECT_DOUBLE_EQ(state.planetLuma, row.luminance);
        EXPECT_TRUE(material.transparent);
        EXPECT_TRUE(material.depthTest);
        // The depth test lets the planet hide spots on its far side. With depth writing off, the
        // transparent corners of a badge do not cut holes into things drawn after it.
        EXPECT_FALSE(material.depthWrite);
        // White multiplies the image by 1, so the badge shows its painted colours unchanged until
        // the shading sets a tint.
        EXPECT_EQ(material.color, engine::Color(1.0f, 1.0f, 1.0f));
        EXPECT_FLOAT_EQ(material.opacity, row.light ? 0.93f : 0.775f);
        EXPECT_EQ(material.blending, row.light ? engine::Blending::Normal : engine::Blending::Additive);
        EXPECT_EQ(material.map, row.light ? state.lightTex : state.darkTex);

        // The light image of a light planet is painted in the darkened colour;
        // asking the cache again for the expected keys paints nothing new.
        const int painted = surface.textures.paintedCount();
        // On a dark planet the light image keeps the resource's own colour; the darkened one is
        // used just for a light planet. A wrong colour would make another key, and the painted
        // count below would rise.
        const std::uint32_t lightColour = row.light ? 0x9C822C : 0xFCD34D;
        EXPECT_EQ(surface.textures.makeHotspotTexture("ore", 0xFCD34D, HotspotVariant::Dark).texture,
                  state.darkTex);
        EXPECT_EQ(surface.textures.makeHotspotTexture("ore", lightColour, HotspotVariant::Light).texture,
                  state.lightTex);
        EXPECT_EQ(surface.textures.paintedCount(), painted);
    }
}

TEST(GenerateHotspots, RebuildingGivesTheSameSpotsWithoutPainting)
{
    Surface surface;
    const world::PlanetObject planet = planetWith("large", threeResources);
    surface.generate(planet);
    EXPECT_EQ(surface.textures.paintedCount(), 6); // three types, two variants
    // The copy shares the sprites and materials by pointer and keeps them alive. That makes the
    // later check for new materials reliable, since an old address cannot be reused in the
    // meantime.
    const SurfaceObjects first = surface.objects;

    // Records and scene are emptied while the image cache stays, so the second run finds its six
    // images ready.
    surface.objects = {};
    surface.scene.clear();
    surface.generate(planet);
    EXPECT_EQ(surface.textures.paintedCount(), 6);
    ASSERT_EQ(surface.objects.hotspotStates.size(), first.hotspotStates.size());
    for (std::size_t i = 0; i < first.hotspotStates.size(); ++i) {
        EXPECT_EQ(surface.objects.hotspotStates[i].key, first.hotspotStates[i].key);
        // Exact equality is intended: the seed comes from the planet, so the same planet gives the
        // same theta offsets bit for bit. A rebuild must not make spots jump.
        EXPECT_EQ(surface.objects.hotspotStates[i].sprite->position, first.hotspotStates[i].sprite->position);
        EXPECT_NE(surface.objects.hotspotStates[i].material, first.hotspotStates[i].material);
    }
}

TEST(GenerateHotspots, BadRecordsStillGiveAStableLayout)
{
    struct Row
    {
        const char* what;
        std::optional<QString> size;
        QList<PlanetResource> resources;
        // When a type is listed twice its numbering goes on, so two entries of three spots give
        // ore:0 to ore:5 and the keys stay unique. Consumption identifies a spot by its key.
        QStringList keys;
        std::vector<double> phis; // of the drawn spots, as a fraction k + 0.5 of N
        // N counts the places of an entry without a type as well. On a medium planet three entries
        // take two places each, so N is 6; the middle entry leaves 2.5 and 3.5 empty, and fuel
        // starts at 4.5, where cos phi = 1 - 9/6 = -0.5.
        int total;
    };
    // clang-format off
    const Row rows[] = {
        {"unknown size", "huge", {resource("ore")}, {"42:ore:0"}, {0.5}, 1},
        {"no size", std::nullopt, {resource("ore"), resource("fuel")}, {"42:ore:0", "42:fuel:0"}, {0.5, 1.5}, 2},
        {"entry without a type keeps its place", "medium",
         {resource("ore"), resource(std::nullopt), resource("fuel")},
         {"42:ore:0", "42:ore:1", "42:fuel:0", "42:fuel:1"}, {0.5, 1.5, 4.5, 5.5}, 6},
        {"type listed twice", "giant",
         {resource("ore"), resource("ore")},
         {"42:ore:0", "42:ore:1", "42:ore:2", "42:ore:3", "42:ore:4", "42:ore:5"}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}, 6},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Surface surface;
        surface.generate(planetWith(row.size, row.resources));
        // The comparison is fatal because the loop below indexes the states by the length of the
        // expected row.
        ASSERT_EQ(surface.keys(), row.keys);
        EXPECT_EQ(surface.scene.children().size(), static_cast<std::size_t>(row.keys.size()));
        for (std::size_t i = 0; i < row.phis.size(); ++i)
            EXPECT_NEAR(phiOf(surface.objects.hotspotStates[i]),
                        std::acos(1.0 - 2.0 * row.phis[i] / row.total), 1e-4);
    }

    // Out-of-range and missing richness.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Surface rich;
    rich.generate(planetWith("tiny", {resource("ore", 3.0), resource("ore", -1.0), resource("ore", nan),
                                      resource("ore", std::nullopt)}));
    ASSERT_EQ(rich.objects.hotspotStates.size(), 4u);
    // Richness is held to the range 0 to 1, and the side is 0.22 + 0.12 * richness. So 3.0 counts
    // as 1 and gives 0.34, while a negative, NaN or missing value counts as 0 and gives 0.22.
    const float sides[] = {0.34f, 0.22f, 0.22f, 0.22f};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(rich.objects.hotspotStates[i].baseScale, planetRadius * sides[i]) << i;

    // Without a planet id the spots show but carry no key, so no building takes them.
    Surface anonymous;
    anonymous.generate(planetWith("small", {resource("metal_ore")}, std::nullopt));
    ASSERT_EQ(anonymous.objects.hotspotStates.size(), 1u);
    EXPECT_TRUE(anonymous.objects.hotspotStates.front().key.isEmpty());
    // The single spot lies at phi = pi/2 and close to theta 0, right by this building. Type and
    // place both fit, so the empty key is what rules it out.
    Facility mine{JsonId::fromNumber(1), "mining_building", pi / 2, 0.0, 1};
    EXPECT_FALSE(nearestMetalOreHotspot(planetCentre, mine, anonymous.objects.hotspotStates));
}

// ---- Consumption -------------------------------------------------------------------

namespace {

// A hand-placed hotspot, so that distances are known.
HotspotState placedSpot(const QString& key, const QString& type, double phi, double theta)
{
    // Fields that are not set below keep their defaults; the textures, base sizes and brightness
    // are left for the tests that need them.
    HotspotState state;
    state.material = std::make_shared<engine::SpriteMaterial>();
    state.sprite = std::make_shared<engine::Sprite>(state.material);
    state.sprite->position = surfacePoint(planetCentre, 1.04f * planetRadius, phi, theta);
    state.normal = glm::normalize(state.sprite->position - planetCentre);
    state.resourceType = type;
    state.key = key;
    // A start value that differs from the 0 of a hidden spot, so a test can tell an untouched
    // material from a consumed one.
    state.material->opacity = 0.8f;
    return state;
}

Facility building(qint64 id, double phi, double theta, QString type = "mining_building")
{
    return {JsonId::fromNumber(static_cast<double>(id)), std::move(type), phi, theta, 1};
}

} // namespace

TEST(NearestMetalOreHotspot, PicksByAngleAcrossTheSeam)
{
    // Apart from the two near the pole, the spots lie on the equator, where the angle between two
    // points is simply their difference in theta, taken the short way round.
    const std::vector<HotspotState> spots{
        placedSpot("p:ore:0", "ore", pi / 2, 0.01),             // nearest of all, wrong type
        placedSpot("p:metal_ore:0", "metal_ore", pi / 2, 0.35), // 0.30 away without the seam
        placedSpot("p:metal_ore:1", "metal_ore", pi / 2, 2 * pi - 0.15),
        placedSpot("p:metal_ore:2", "metal_ore", 0.2, pi), // far away
        placedSpot("p:metal_ore:3", "metal_ore", 0.2, pi), // same place, later
        placedSpot("", "metal_ore", pi / 2, 0.05),         // no key: never a candidate
    };
    struct Row
    {
        const char* what;
        Facility facility;
        std::optional<QString> key;
    };
    // For the building at theta 0.05, spot 1 is 0.20 away across the seam and spot 0 is 0.30 away.
    // Comparing raw theta values would put spot 1 about 6.08 away and choose wrongly. The pole
    // building is 0.2 from spots 2 and 3 alike, so the first in the list is kept.
    const Row rows[] = {
        {"across θ = 0/2π", building(1, pi / 2, 0.05), "p:metal_ore:1"},
        {"from just under 2π", building(2, pi / 2, 2 * pi - 0.01), "p:metal_ore:1"},
        {"plain case", building(4, pi / 2, 0.3), "p:metal_ore:0"},
        {"far away still takes one; the earlier wins a tie", building(5, 0.0, pi), "p:metal_ore:2"},
        {"not a mining building", building(6, pi / 2, 0.35, "warehouse"), std::nullopt},
        {"no position", Facility{JsonId::fromNumber(7), "mining_building", std::nullopt, 0.0, 1},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(nearestMetalOreHotspot(planetCentre, row.facility, spots), row.key);
    }
    // The ore spot stands exactly where the building is, yet the type decides before the distance.
    const std::vector<HotspotState> noMetalOre{placedSpot("p:ore:0", "ore", 1.0, 1.0)};
    EXPECT_EQ(nearestMetalOreHotspot(planetCentre, building(1, 1.0, 1.0), noMetalOre), std::nullopt);
}

TEST(ConsumeHotspots, BuildingsTakeTheirNearestSpotAndFreeItOnDeletion)
{
    SurfaceObjects objects;
    // Buildings 1 and 2 both stand beside the first spot, and the warehouse stands exactly on the
    // second.
    objects.hotspotStates = {placedSpot("p:metal_ore:0", "metal_ore", 1.0, 1.0),
                             placedSpot("p:metal_ore:1", "metal_ore", 2.0, 4.0)};
    SurfaceState surface;
    consumeHotspots(planetCentre,
                    {building(1, 1.02, 1.0), building(2, 0.98, 1.1), building(3, 2.0, 4.0, "warehouse")},
                    objects, surface);

    // Two buildings may hold the same spot: the set has one key while the map has an entry for
    // each mining building. Freeing a spot therefore has to consider whether another building
    // still uses it.
    EXPECT_EQ(surface.consumedHotspotKeys, QSet<QString>({"p:metal_ore:0"}));
    EXPECT_EQ(surface.facilityToHotspotKey.size(), 2);
    EXPECT_EQ(surface.facilityToHotspotKey.value(JsonId::fromNumber(1)), "p:metal_ore:0");
    EXPECT_EQ(surface.facilityToHotspotKey.value(JsonId::fromNumber(2)), "p:metal_ore:0");
    // Consumption hides the sprite at once, without waiting for a shading pass.
    EXPECT_FLOAT_EQ(objects.hotspotStates[0].material->opacity, 0.0f);
    EXPECT_FLOAT_EQ(objects.hotspotStates[1].material->opacity, 0.8f);

    // Hidden whatever the tool, and back at once when its building goes.
    world::PlanetObject planet = planetWith("small", {});
    surface.selectedTool = "mining_building";
    updateHotspotShading(&planet, vec3(0.0f), objects, surface);
    EXPECT_FLOAT_EQ(objects.hotspotStates[0].material->opacity, 0.0f);
    // The map from building to key is still filled here. The spot reappears all the same, because
    // the shading goes by the set of consumed keys.
    surface.consumedHotspotKeys.clear();
    updateHotspotShading(&planet, vec3(0.0f), objects, surface);
    EXPECT_GT(objects.hotspotStates[0].material->opacity, 0.5f);
}

// ---- Shading -------------------------------------------------------------------------

TEST(HotspotShading, FollowsTheStarAndThePlanetsBrightness)
{
    // The planet stands at (10, 0, 0): the star at the origin lies along −X.
    const vec3 towardStar(-1.0f, 0.0f, 0.0f);
    const vec3 awayFromStar(1.0f, 0.0f, 0.0f);
    // Normalised, this is (-0.5, 0.866, 0), whose dot product with the direction to the star is
    // 0.5.
    const vec3 halfLit = glm::normalize(vec3(-1.0f, std::sqrt(3.0f), 0.0f)); // a = 0.5
    const auto dark = engine::Blending::Additive;
    const auto normal = engine::Blending::Normal;
    const engine::Color white(1.0f, 1.0f, 1.0f);
    const engine::Color navy = engine::Color::fromHex(0x1B335C);
    enum Tex { DarkTex, LightTex };

    struct Row
    {
        const char* what;
        double luma;
        vec3 normal;
        QString type;
        std::optional<QString> tool;
        bool consumed;
        // The unconsumed, undimmed dark rows fit base * (1 + 0.48 * (1 - a)), where a is 1 facing
        // the star and 0 on the night side: 0.65 * 1.24 = 0.806 half lit and 0.65 * 1.48 = 0.962
        // at night. On the light night side 0.9 * 1.48 exceeds 1 and is capped.
        float opacity;
        float sizeFactor; // of baseScale; 0: left alone
        // The image depends on the light as well as on the planet's brightness: facing the star
        // 0.62 is enough for the light image, while on the night side 0.96 still gives the dark
        // one and 0.97 the light one.
        Tex tex;
        engine::Blending blending;
        engine::Color tint;
    };
    // clang-format off
    const Row rows[] = {
        {"consumed",                         0.9,  towardStar,   "metal_ore", "mining_building", true,  0.0f,   0,      DarkTex,  dark,   white},
        {"other type under the mining tool", 0.3,  towardStar,   "ore",       "mining_building", false, 0.06f,  0,      DarkTex,  dark,   white},
        {"metal_ore under the mining tool",  0.2,  towardStar,   "metal_ore", "mining_building", false, 0.65f,  1.0f,   DarkTex,  dark,   white},
        {"other type, route tool",           0.2,  towardStar,   "ore",       "route",           false, 0.65f,  1.0f,   DarkTex,  dark,   white},
        {"dark, facing the star",            0.2,  towardStar,   "ore",       {},                false, 0.65f,  1.0f,   DarkTex,  dark,   white},
        {"dark, night side: brighter, larger", 0.3, awayFromStar, "ore",      {},                false, 0.962f, 1.09f,  DarkTex,  dark,   white},
        {"dark, half lit",                   0.5,  halfLit,      "ore",       {},                false, 0.806f, 1.045f, DarkTex,  dark,   white},
        {"just under light",                 0.96, awayFromStar, "ore",       {},                false, 0.962f, 1.09f,  DarkTex,  dark,   white},
        {"light, night side",                0.97, awayFromStar, "ore",       {},                false, 1.0f,   1.09f,  LightTex, normal, white},
        {"light, just under very light",     0.62, towardStar,   "ore",       {},                false, 0.9f,   1.0f,   LightTex, normal, white},
        {"very light: dark image, tinted",   0.63, towardStar,   "ore",       {},                false, 0.972f, 1.0f,   DarkTex,  normal, navy},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SurfaceObjects objects;
        HotspotState spot = placedSpot("p:x:0", row.type, 0.0, 0.0);
        // The normal is set by hand, apart from the sprite's position, so the row alone decides
        // how the spot faces the star.
        spot.normal = row.normal;
        spot.planetLuma = row.luma;
        spot.baseScale = 2.0f;
        // A scale of 7 cannot result from the base scale of 2, so it shows whether the shading
        // left the size alone, as it does for consumed and dimmed spots.
        spot.sprite->scale = vec3(7.0f);
        spot.baseOpacityDark = 0.65f;
        spot.baseOpacityLight = 0.9f;
        spot.darkTex = std::make_shared<engine::Texture>();
        spot.lightTex = std::make_shared<engine::Texture>();
        spot.material->map = spot.darkTex;
        spot.material->blending = engine::Blending::Additive;
        // The list receives a copy, but sprite, material and textures are shared pointers, so the
        // checks through spot see what the update wrote.
        objects.hotspotStates.push_back(spot);
        SurfaceState surface;
        surface.selectedTool = row.tool;
        if (row.consumed)
            surface.consumedHotspotKeys.insert(spot.key);
        world::PlanetObject onAxis = planetWith("small", {});
        onAxis.worldPos = vec3(10.0f, 0.0f, 0.0f);

        const int prepared = updateHotspotShading(&onAxis, vec3(0.0f), objects, surface);
        const engine::SpriteMaterial& m = *spot.material;
        EXPECT_NEAR(m.opacity, row.opacity, 1e-3f);
        const float size = row.sizeFactor == 0 ? 7.0f : 2.0f * row.sizeFactor;
        EXPECT_NEAR(spot.sprite->scale.x, size, 1e-4f);
        EXPECT_NEAR(spot.sprite->scale.y, size, 1e-4f);
        EXPECT_EQ(m.map, row.tex == DarkTex ? spot.darkTex : spot.lightTex);
        EXPECT_EQ(m.blending, row.blending);
        EXPECT_EQ(m.color, row.tint);
        // The count covers materials whose image or blending changed. A new opacity or size does
        // not count: the plain dark rows go from 0.8 to 0.65 or more and still return 0. The very
        // light row counts through its blending, although its image stays the same.
        EXPECT_EQ(prepared, (row.tex != DarkTex || row.blending != dark) ? 1 : 0);
        // The next frame with nothing changed touches no material.
        EXPECT_EQ(updateHotspotShading(&onAxis, vec3(0.0f), objects, surface), 0);
    }
}

TEST(HotspotShading, NothingWithoutPlanetOrStarLight)
{
    SurfaceObjects objects;
    // The opacity of 0.8 and the empty map set up here are what the last two checks expect to find
    // untouched.
    objects.hotspotStates.push_back(placedSpot("p:ore:0", "ore", 1.0, 1.0));
    objects.hotspotStates.front().lightTex = std::make_shared<engine::Texture>();
    objects.hotspotStates.front().planetLuma = 1.0;
    SurfaceState surface;
    const world::PlanetObject planet = planetWith("small", {});

    // A null planet and a missing star position are both accepted and end the update before any
    // spot is written.
    EXPECT_EQ(updateHotspotShading(nullptr, vec3(0.0f), objects, surface), 0);
    EXPECT_EQ(updateHotspotShading(&planet, std::nullopt, objects, surface), 0);
    EXPECT_FLOAT_EQ(objects.hotspotStates.front().material->opacity, 0.8f);
    EXPECT_EQ(objects.hotspotStates.front().material->map, nullptr);
}
