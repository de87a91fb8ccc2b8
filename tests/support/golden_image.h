#pragma once

#include <QImage>
#include <QString>

namespace velmora::test {

// Outcome of comparing a rendered image with its reviewed golden copy.
struct GoldenResult
{
    bool matches = false;
    QString message; // why it does not match, and where the images are
};

// Compares `actual` with tests/render/golden/<name>.png. Pixels whose channels
// differ by more than `channelTolerance` count as different; the images match
// while at most `maxDifferentFraction` of the pixels differ. The actual image
// is always written to the test's output folder for review; with
// VELMORA_UPDATE_GOLDEN=1 it also replaces the golden copy.
GoldenResult compareWithGolden(const QImage& actual, const QString& name, int channelTolerance = 24,
                               double maxDifferentFraction = 0.005);

} // namespace velmora::test
