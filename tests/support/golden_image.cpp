/*
 * Decides whether a rendered image still looks like its stored reference by going from cheap
 * checks to costly ones. The rendered image is written out first, then a missing reference or a
 * different size ends the comparison early. Only then are pixels compared, and the share of
 * differing ones decides the result.
 */
#include "golden_image.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace velmora::test {

GoldenResult compareWithGolden(const QImage& actual, const QString& name, int channelTolerance,
                               double maxDifferentFraction)
{
    const QString outDir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(outDir);
    const QString actualPath = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Saved before any check, so the failure messages below can point to this path.
    actual.save(actualPath);

    const QString goldenPath = QStringLiteral(VELMORA_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    // Unset, zero or non-numeric values all read as 0 and lead to a normal comparison.
    if (qEnvironmentVariableIntValue("VELMORA_UPDATE_GOLDEN") != 0) {
        actual.save(goldenPath);
        return {true, QStringLiteral("golden image updated: ") + goldenPath};
    }

    const QImage golden(goldenPath);
    if (golden.isNull()) {
        return {false, QStringLiteral("no golden image %1; the actual one is %2").arg(goldenPath, actualPath)};
    }
    // The pixel loop takes its bounds from one image and indexes both, so the sizes must be equal
    // by then.
    if (golden.size() != actual.size()) {
        return {false, QStringLiteral("size %1x%2 differs from the golden %3x%4; actual image: %5")
                           .arg(actual.width())
                           .arg(actual.height())
                           .arg(golden.width())
                           .arg(golden.height())
                           .arg(actualPath)};
    }
    // One shared 32-bit layout lets the scan lines be read as QRgb, whatever formats came in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage g = golden.convertToFormat(QImage::Format_ARGB32);
    qint64 different = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rg = reinterpret_cast<const QRgb*>(g.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest channel difference counts, not the sum: at tolerance 24, a pixel off by
            // 24 in all channels passes, one off by 25 in a single channel does not.
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rg[x])), std::abs(qGreen(ra[x]) - qGreen(rg[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(rg[x])), std::abs(qAlpha(ra[x]) - qAlpha(rg[x]))});
            different += d > channelTolerance ? 1 : 0;
        }
    }
    // The area is not zero here, since a null golden returned earlier. For 200 × 100 pixels and a
    // limit of 0.005, 100 differing pixels match and 101 fail.
    const double fraction = double(different) / (double(a.width()) * a.height());
    if (fraction > maxDifferentFraction) {
        return {false, QStringLiteral("%1 % of the pixels differ from %2; actual image: %3")
                           .arg(fraction * 100, 0, 'f', 3)
                           .arg(goldenPath, actualPath)};
    }
    return {true, {}};
}

} // namespace velmora::test
