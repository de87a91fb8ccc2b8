/*
 * Pins down how planets and the night sky get their looks from seeds, and how planet images are
 * loaded and measured. A planet's name and angle give a seed, and the seed gives radius, tilt and
 * image, so the exact numbers here keep existing planets looking the same. The texture cache hands
 * out a texture at once and fills it later, which is why its tests wait for pendingLoads to reach
 * zero before looking at sizes or load counts. Backdrop and sphere tests compare generated
 * positions, images and levels with each other or with geometric limits.
 */
#include "../services/future_wait.h"
#include "backdrop.h"
#include "planet_looks.h"
#include "seeded_random.h"

#include <QBuffer>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace velmora;
using namespace velmora::world;

namespace {

PlanetRecord planet(const QString& name, double angle, const QString& biome = QStringLiteral("desert"),
                    const QString& size = QStringLiteral("medium"))
{
    PlanetRecord record;
    record.name = name;
    record.angle = angle;
    record.biome = biome;
    record.size = size;
    return record;
}

// The image as the bytes of an image file of that format.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// These values fix the sequence itself. Changing the generator would change the planets and skies
// derived from it, even if the new numbers were just as random.
TEST(SeededRandom, FirstValuesOfSeedsZeroAndOne)
{
    struct Case
    {
        std::uint64_t seed;
        std::array<double, 3> values;
    };
    for (const Case& c : {Case{1, {0.6270739405881613, 0.002735721180215478, 0.5274470399599522}},
                          Case{0, {0.26642920868471265, 0.0003297457005828619, 0.2232720274478197}}}) {
        SeededRandom random(c.seed);
        for (double expected : c.values) {
            EXPECT_DOUBLE_EQ(random.next(), expected) << "seed " << c.seed;
        }
    }
    // The seed is taken modulo 2^32.
    EXPECT_DOUBLE_EQ(SeededRandom(4294967297ull).next(), 0.6270739405881613);
}

TEST(PlanetLooks, SeedFromFirstLetterAndAngle)
{
    struct Case
    {
        QString name;
        double angle;
        std::uint32_t seed;
    };
    // The seed is 31 × the first character's code plus the angle in rounded thousandths, modulo
    // 2^32. Alpha gives 65 × 31 + 1234 = 3249; A at -10 gives 2015 - 10000 = -7985, which wraps to
    // 4294959311. An empty name gives 0 whatever the angle.
    for (const Case& c :
         {Case{QStringLiteral("Alpha"), 1.234, 3249u}, Case{QStringLiteral("A"), -10.0, 4294959311u},
          Case{QString(), 5.0, 0u}, Case{QStringLiteral("A"), 0.0005, 2016u}, // halves round up
          Case{QStringLiteral("A"), -0.0005, 2015u},                          // toward +infinity
          Case{QStringLiteral("<b>x</b>"), 0.0, 60u * 31u}}) {
        EXPECT_EQ(planetSeed(planet(c.name, c.angle)), c.seed) << c.name.toStdString() << " " << c.angle;
    }
}

TEST(PlanetLooks, RadiusTiltAndImageOfSeed3249)
{
    const PlanetRecord a = planet(QStringLiteral("Aurora"), 1.234);
    // Aurora shares the A and the angle of Alpha above and thus its seed; the rest of the name
    // plays no part.
    ASSERT_EQ(planetSeed(a), 3249u);
    EXPECT_DOUBLE_EQ(firstRandom(3249 + 8821), 0.4864043244160712);
    // A medium planet has base radius 2.0, scaled by 0.75 + 0.5 × the random value: 2.0 × (0.75 +
    // 0.2432) = 1.9864. The result stays between 0.75 and 1.25 times the base.
    EXPECT_NEAR(planetRadius(a), 1.9864043244160712, 1e-15);
    EXPECT_NEAR(planetTilt(a), 0.1805976958712563, 1e-15);
    EXPECT_DOUBLE_EQ(firstRandom(3249), 0.22657957999035716);
    EXPECT_EQ(planetTexturePath(a), QStringLiteral("/textures/planets/desert_1.jpg"));
}

TEST(PlanetLooks, FallbacksForUnknownAndTerran)
{
    const PlanetRecord terran = planet(QStringLiteral("Terra"), 2.0, QStringLiteral("terran"));
    EXPECT_TRUE(planetTexturePath(terran).startsWith(QStringLiteral("/textures/planets/barren_")));
    // Terran has an atmosphere colour of its own but borrows the barren images, whereas an unknown
    // biome falls back for both.
    EXPECT_EQ(biomeLook(QStringLiteral("terran")).atmosphere, 0x60AAFFu);
    EXPECT_TRUE(planetTexturePath(planet(QStringLiteral("X"), 1, QStringLiteral("plasma")))
                    .startsWith(QStringLiteral("/textures/planets/barren_")));
    EXPECT_EQ(biomeLook(QStringLiteral("plasma")).atmosphere, 0x94A3B8u);
    EXPECT_DOUBLE_EQ(planetBaseRadius(QStringLiteral("huge")), 1.2);
    // Same letter and angle: the same jitter, whatever the biome.
    const PlanetRecord ice =
        planet(QStringLiteral("Tundra"), 2.0, QStringLiteral("ice"), QStringLiteral("large"));
    EXPECT_DOUBLE_EQ(planetTilt(terran), planetTilt(ice));
    // Terra and Tundra share the seed 84 × 31 + 2000 = 4604. Dividing by the base radii, 2.6 for
    // large and 2.0 for medium, leaves the same random factor.
    EXPECT_DOUBLE_EQ(planetRadius(ice) / 2.6, planetRadius(terran) / 2.0);
}

TEST(PlanetLooks, LuminanceOfKnownImages)
{
    QImage white(96, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_NEAR(imageLuminance(white), 1.0, 1e-9);
    QImage green(10, 10, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    // Pure green returns its own weight, 0.7152. White returns the sum of the three weights, which
    // must be 1.
    EXPECT_NEAR(imageLuminance(green), 0.7152, 1e-9);
    // An image without pixels has no average, so a middle value is returned instead of a division
    // by zero.
    EXPECT_DOUBLE_EQ(imageLuminance(QImage()), 0.5);
}

TEST(PlanetTextureCache, SharesTexturesLoadsOnceAndLogsFailures)
{
    // Atomic so that the opener may be called from another thread while the test reads the count.
    std::atomic<int> opens{0};
    QImage grey(8, 4, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    // PNG keeps the grey at exactly 128, which the luminance check further down relies on; JPEG
    // could shift it.
    const QByteArray png = encoded(grey, "PNG");
    PlanetTextureCache cache([&](const QString& path) -> std::optional<QByteArray> {
        ++opens;
        if (path.contains(QStringLiteral("missing"))) {
            return std::nullopt;
        }
        return png;
    });

    const auto first = cache.loadTexture(QStringLiteral("/textures/planets/a.png"));
    // The same texture comes back although the first load may still be running, so a path is
    // shared from the first request on and not from the first finished image.
    EXPECT_EQ(cache.loadTexture(QStringLiteral("/textures/planets/a.png")), first);
    EXPECT_TRUE(test::spinUntil([&] { return cache.pendingLoads() == 0; }));
    EXPECT_EQ(first->width(), 8);

    // A message handler is a plain function pointer, so the lambda cannot capture and needs a
    // static list. It is cleared because a static keeps its contents when the test is repeated in
    // one process.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            messages << QString::fromLatin1(context.category) + QStringLiteral(" ") + text;
        });
    const auto missing = cache.loadTexture(QStringLiteral("/textures/planets/missing.jpg"));
    EXPECT_TRUE(test::spinUntil([&] { return cache.pendingLoads() == 0; }));
    // The handler is put back only after the load has finished, so that its warning is caught, and
    // before the checks, so that later messages go their usual way.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(missing->hasImage());
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("QV Failed to load planet texture: /textures/planets/missing.jpg")});

    cache.clearPlanetTextureCache();
    EXPECT_EQ(cache.cachedImageCount(), 0);
    EXPECT_NE(cache.loadTexture(QStringLiteral("/textures/planets/a.png")), first);
    // This load has to finish before the counter is reset below, or its opening could be counted
    // among those of the luminance requests.
    EXPECT_TRUE(test::spinUntil([&] { return cache.pendingLoads() == 0; }));

    // Two requests before the first answer: one load, one value.
    opens = 0;
    QFuture<double> one = cache.textureLuminance(QStringLiteral("/textures/planets/a.png"));
    QFuture<double> two = cache.textureLuminance(QStringLiteral("/textures/planets/a.png"));
    ASSERT_TRUE(test::waitFor(one) && test::waitFor(two));
    EXPECT_EQ(opens.load(), 1);
    EXPECT_NEAR(one.result(), two.result(), 0.0);
    EXPECT_NEAR(one.result(), 128.0 / 255.0, 1e-9); // weights sum to 1, taken on the stored values
    // A failed measurement yields 0.5 and is tried again next time.
    QFuture<double> failed = cache.textureLuminance(QStringLiteral("/missing.png"));
    ASSERT_TRUE(test::waitFor(failed));
    EXPECT_DOUBLE_EQ(failed.result(), 0.5);
    QFuture<double> again = cache.textureLuminance(QStringLiteral("/missing.png"));
    ASSERT_TRUE(test::waitFor(again));
    // One opening for the grey image and one for each of the two failed tries. Had the failure
    // been remembered, the count would be 2.
    EXPECT_EQ(opens.load(), 3);
}

TEST(Backdrop, SameSeedSameSkyOtherSeedOtherSky)
{
    const BackdropPlan a = planBackdrop(42);
    const BackdropPlan b = planBackdrop(42);
    const BackdropPlan c = planBackdrop(43);
    ASSERT_EQ(a.starPositions.size(), 3000u);
    ASSERT_EQ(a.bandPositions.size(), 5000u);
    EXPECT_GE(a.nebulae.size(), 36u);
    EXPECT_LE(a.nebulae.size(), 60u);
    EXPECT_EQ(a.starPositions, b.starPositions);
    EXPECT_EQ(a.bandPositions, b.bandPositions);
    EXPECT_NE(a.starPositions, c.starPositions);
    // An assertion that stops the test, because the loop below indexes both lists with the size of
    // the first.
    ASSERT_EQ(a.nebulae.size(), b.nebulae.size());
    for (std::size_t i = 0; i < a.nebulae.size(); ++i) {
        EXPECT_EQ(a.nebulae[i].position, b.nebulae[i].position);
    }
    // Points lie 60 to 80 units out; nebulae about 75.
    for (const auto& p : a.starPositions) {
        EXPECT_GE(glm::length(p), 59.99f);
        EXPECT_LE(glm::length(p), 80.01f);
    }
    for (const auto& n : a.nebulae) {
        EXPECT_NEAR(glm::length(n.position), 75.0f, 6.0f);
    }
    // The painted images are equal for equal seeds, different otherwise.
    const QImage imageA = paintNebula(a.nebulae.front().image);
    EXPECT_EQ(imageA, paintNebula(b.nebulae.front().image));
    EXPECT_NE(imageA, paintNebula(c.nebulae.front().image));
    // The vignette leaves the corners empty.
    EXPECT_EQ(qAlpha(imageA.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(imageA.pixel(511, 511)), 0);
}

TEST(PlanetGeometries, CoarsestSphereWhoseOutlineStaysWithinHalfAPixel)
{
    const struct
    {
        double radiusPx;
        int segments;
    } table[] = {
        {std::nan(""), 12}, {0.0, 12},  {10.0, 12},
        {20.0, 16},         {50.0, 24}, {100.0, 32},
        {150.0, 52},        {1e6, 52},  {std::numeric_limits<double>::infinity(), 52},
    };
    for (const auto& row : table) {
        EXPECT_EQ(PlanetGeometries::sphereSegments[PlanetGeometries::detailFor(row.radiusPx)], row.segments)
            << row.radiusPx << " px";
    }
    // Below the finest level, the chosen polygon never strays half a pixel from the circle.
    for (double r = 1.0; r < 270.0; r += 0.5) {
        const int n = PlanetGeometries::sphereSegments[PlanetGeometries::detailFor(r)];
        EXPECT_LE(r * (1.0 - std::cos(std::numbers::pi / n)), 0.5 + 1e-9) << r << " px";
    }
    // The shapes exist at every level; shells never get finer than their own 32 segments.
    const PlanetGeometries shapes;
    // The levels run from coarse to fine, and the single sphere and shell are the last entries of
    // their lists, not separate shapes.
    EXPECT_EQ(shapes.sphere, shapes.spheres.back());
    EXPECT_EQ(shapes.shell, shapes.shells.back());
    EXPECT_EQ(shapes.sphere->vertexCount(), 53u * 53u);
    EXPECT_EQ(shapes.shell->vertexCount(), 33u * 33u);
    EXPECT_EQ(shapes.spheres.front()->vertexCount(), 13u * 13u);
}

TEST(PlanetTextureCache, ImagesGrowWithTheDetailAskedUpToTheirOwnSize)
{
    std::atomic<int> opens{0};
    QImage wide(2048, 64, QImage::Format_RGB32);
    wide.fill(QColor(200, 120, 40));
    const QByteArray jpeg = encoded(wide, "JPG");
    PlanetTextureCache cache([&](const QString&) -> std::optional<QByteArray> {
        ++opens;
        return jpeg;
    });
    const QString path = QStringLiteral("/textures/planets/gas_1.jpg");
    const auto texture = cache.loadTexture(path);
    ASSERT_TRUE(test::spinUntil([&] { return cache.pendingLoads() == 0; }));
    EXPECT_EQ(texture->width(), PlanetTextureCache::overviewImageWidth);
    // Scaling keeps the proportions: 2048 to 512 is a quarter, so 64 rows become 16.
    EXPECT_EQ(texture->height(), 16);

    const struct
    {
        int asked;
        int width; // of the texture afterwards
        int opens; // loads so far
    } steps[] = {
        {300, 512, 1},   // the overview image is enough
        {600, 1024, 2},  // next power of two
        {1000, 1024, 2}, // already there
        {3000, 2048, 3}, // the whole image, not more
        {9000, 2048, 3}, // the image has no more to give
    };
    // The steps build on each other, since the texture keeps the size reached so far. 600 rounds
    // up to 1024, 3000 would round to 4096 but ends at the image's own 2048, and 9000 then starts
    // no further load. The same texture object is refilled, so its holders see the larger image.
    for (const auto& step : steps) {
        cache.requestDetail(path, step.asked);
        ASSERT_TRUE(test::spinUntil([&] { return cache.pendingLoads() == 0; }));
        EXPECT_EQ(texture->width(), step.width) << step.asked;
        EXPECT_EQ(opens.load(), step.opens) << step.asked;
    }
    EXPECT_EQ(cache.loadTexture(path), texture);
    // More detail is loaded only for paths already in the cache; any other path is ignored and
    // opens no file.
    cache.requestDetail(QStringLiteral("/textures/planets/not_cached.jpg"), 4096);
    EXPECT_EQ(cache.pendingLoads(), 0);
    EXPECT_EQ(opens.load(), 3);
}

TEST(Backdrop, NebulaPaintedSmallerIsTheSameImageScaled)
{
    const BackdropPlan plan = planBackdrop(42);
    for (std::size_t i = 0; i < 3; ++i) {
        const QImage full = paintNebula(plan.nebulae[i].image);
        const QImage half = paintNebula(plan.nebulae[i].image, nebulaTextureSize);
        ASSERT_EQ(half.size(), QSize(nebulaTextureSize, nebulaTextureSize));
        // The large painting scaled down is the reference for the one painted small directly.
        const QImage reduced = full.scaled(half.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0.0;
        long alphaSum = 0;
        for (int y = 0; y < half.height(); ++y) {
            for (int x = 0; x < half.width(); ++x) {
                const QRgb a = half.pixel(x, y), b = reduced.pixel(x, y);
                alphaSum += qAlpha(a);
                difference += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b)) +
                              std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        }
        // Soft shapes: on average well under one level per channel apart.
        EXPECT_LT(difference / (4.0 * half.width() * half.height()), 0.5) << i;
        // Two fully transparent images would also agree, so the small one must contain something
        // visible.
        EXPECT_GT(alphaSum, 0) << i;
        EXPECT_EQ(qAlpha(half.pixel(0, 0)), 0);
    }
}
