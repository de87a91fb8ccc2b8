// Checks of the committed icon artwork and planet textures.

#include "asset_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace velmora::assets::test;

namespace {

// Brightness as the game measures it to pick the hotspot variant.
double gameLuminance(const QImage& image)
{
    // RGB32 drops any alpha, and the smooth scaling averages neighbouring pixels, so the sum below
    // needs only 48 × 24 = 1152 samples whatever the size of the source.
    const QImage small = image.convertToFormat(QImage::Format_RGB32)
                             .scaled(48, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = small.pixel(x, y);
            // The three weights add up to 1, so the result lies between 0 for black and 1 for
            // white; a pure green image gives 0.7152. The stored channel values are used directly,
            // with no gamma decoding.
            sum += (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0;
        }
    }
    return sum / (small.width() * small.height());
}

// Mean absolute channel difference between two columns.
double columnDifference(const QImage& image, int a, int b)
{
    // Sums over three channels and all rows, then divides by both, so the result is in channel
    // steps from 0 to 255. Columns that differ by 6 in red alone give 2.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(a, y);
        const QRgb q = image.pixel(b, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
    return sum / (3.0 * image.height());
}

// Each channel must lie within the tolerance on its own, limits included: for an expected 0x5C
// (92) and a tolerance of 2, 90 to 94 pass. Alpha is ignored, so callers that care must check it
// separately.
bool near(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The name is also the file name without its .jpg ending.
struct TextureCase
{
    const char* name;
    // Desert and ice images must read as bright, every other one as dark.
    bool bright;
};

// Drives all the texture tests, including the one that compares it with the folder's contents, so
// an image added or removed there needs the same change here.
const TextureCase textureCases[] = {
    {"barren_1", false}, {"barren_2", false},   {"desert_1", true},    {"desert_2", true}, {"gas_1", false},
    {"gas_2", false},    {"gas_3", false},      {"ice_1", true},       {"ice_2", true},    {"ice_3", true},
    {"ocean_1", false},  {"volcanic_1", false}, {"volcanic_2", false},
};

} // namespace

TEST(IconArtwork, BadgeImagesShowCyanHexagonWithDarkMarkOnTransparency)
{
    ensureQtApp();
    const struct
    {
        const char* path;
        int size;
    } cases[] = {{"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QImage image(resourcePath(QString::fromLatin1(c.path)), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.size, c.size));
        ASSERT_TRUE(image.hasAlphaChannel());
        // One known pixel format for the samples below, whatever depth or palette the PNG was
        // saved with.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Corners lie outside the hexagon.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(c.size - 1, 0), QPoint(0, c.size - 1), QPoint(c.size - 1, c.size - 1)}) {
            EXPECT_EQ(qAlpha(argb.pixel(corner)), 0);
        }
        // The mark crosses the centre; the badge is cyan around it.
        EXPECT_TRUE(near(argb.pixel(c.size / 2, c.size / 2), qRgb(0x00, 0x00, 0x11), 6));
        EXPECT_EQ(qAlpha(argb.pixel(c.size / 2, c.size / 2)), 255);
        // Sample points scale with the image: above the centre at (64, 21) for 128 pixels and
        // (128, 42) for 256, and left of it at (16, 64) and (32, 128).
        EXPECT_TRUE(near(argb.pixel(c.size / 2, c.size / 6), qRgb(0x5C, 0xF3, 0xFF), 2));
        EXPECT_TRUE(near(argb.pixel(c.size / 8, c.size / 2), qRgb(0x5C, 0xF3, 0xFF), 2));
    }
}

TEST(IconArtwork, FaviconIsWellFormedSvgOfTheSameBadge)
{
    const QByteArray svg = readResource(QStringLiteral("favicon.svg"));
    ASSERT_FALSE(svg.isEmpty());
    QXmlStreamReader xml(svg);
    bool polygon = false;
    bool mark = false;
    // The reader also reports its end after a syntax error, so a malformed file leaves the loop
    // and is caught by hasError() below. The flags are combined with |= so that later elements
    // cannot undo a match.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            // Points are split at spaces, so the six corners must be written as "x,y" pairs; with
            // spaces between x and y as well, the count would be 12.
            polygon |= xml.name() == QLatin1String("polygon") &&
                       a.value("fill").compare(QLatin1String("#5CF3FF"), Qt::CaseInsensitive) == 0 &&
                       a.value("points").split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 6;
            mark |= xml.name() == QLatin1String("path") &&
                    a.value("stroke").compare(QLatin1String("#000011"), Qt::CaseInsensitive) == 0;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(polygon);
    EXPECT_TRUE(mark);
}

TEST(PlanetTextures, EachImageIsAnEquirectangularJpegOfItsBrightnessClass)
{
    ensureQtApp();
    for (const TextureCase& c : textureCases) {
        SCOPED_TRACE(c.name);
        const QString relative = QStringLiteral("textures/planets/%1.jpg").arg(QLatin1String(c.name));
        const QByteArray bytes = readResource(relative);
        // A JPEG opens with its start marker FF D8, followed by the FF of the next marker.
        // Checking the bytes catches another format saved under a .jpg name.
        ASSERT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << "not a JPEG";
        const QImage image = QImage::fromData(bytes, "JPEG");
        ASSERT_FALSE(image.isNull());
        // An equirectangular map spans 360 by 180 degrees, hence twice as wide as high.
        EXPECT_EQ(image.size(), QSize(2048, 1024));
        const double lum = gameLuminance(image);
        // The two limits leave a gap, so no image may sit near the border between the classes: one
        // measuring 0.55 fails either way.
        if (c.bright) {
            EXPECT_GE(lum, 0.62);
        } else {
            EXPECT_LE(lum, 0.50);
        }
    }
}

TEST(PlanetTextures, ImagesJoinSeamlesslyAtTheDateLine)
{
    ensureQtApp();
    for (const TextureCase& c : textureCases) {
        SCOPED_TRACE(c.name);
        const QImage image(resourcePath(QStringLiteral("textures/planets/%1.jpg").arg(QLatin1String(c.name))),
                           "JPEG");
        ASSERT_FALSE(image.isNull());
        const int w = image.width();
        // Across the seam the image must change no more than between ordinary neighbouring columns.
        double inner = 0;
        // Averages four neighbouring pairs spread over the image; at a width of 2048 they start at
        // columns 256, 682, 1024 and 1536.
        for (int x : {w / 8, w / 3, w / 2, 3 * w / 4}) {
            inner += columnDifference(image, x, x + 1) / 4;
        }
        // The limit follows the image's own detail: an inner difference of 2 allows 7 at the seam.
        // The constant 3 keeps very smooth images, whose inner difference is close to 0, from
        // failing on compression noise.
        EXPECT_LE(columnDifference(image, w - 1, 0), 2.0 * inner + 3.0);
    }
}

TEST(PlanetTextures, FolderHoldsExactlyTheListedImagesWithinTheSizeBudget)
{
    const QDir dir(resourcePath(QStringLiteral("textures/planets")));
    QStringList expected;
    for (const TextureCase& c : textureCases) {
        expected << QStringLiteral("%1.jpg").arg(QLatin1String(c.name));
    }
    // Both lists are in name order, so the comparison depends only on which files exist, and a
    // missing or an extra one fails it.
    expected.sort();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), expected);
    qint64 total = 0;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        total += info.size();
    }
    // Bytes for the whole folder, about 615,000 for each of the 13 images on average.
    EXPECT_LT(total, 8000000);
}
