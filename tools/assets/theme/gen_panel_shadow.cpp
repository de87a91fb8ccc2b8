// Paints the HUD panels' drop shadow once, as a nine-patch: a black box
// blurred by 32 px (Gaussian, sigma 16), 8 px below the panel, at alpha 0x59,
// with the panel's own area cut out (a shadow never darkens the glass above
// it). Panels stretch its edges instead of blurring anything per frame.
//
//   velmora_gen_panel_shadow <output.png>

#include "../../../client/hud/theme/panel_shadow.h"

#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace velmora::theme::panelShadow;

namespace {

// One-dimensional Gaussian kernel of `sigma`, cut at 4 sigma, normalised.
std::vector<double> kernel(double sigma)
{
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> k(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[static_cast<std::size_t>(i + reach)] = v;
        sum += v;
    }
    for (double& v : k) {
        v /= sum;
    }
    return k;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_gen_panel_shadow <output.png>\n");
        return 2;
    }
    constexpr int n = imageSize;
    // The box: the panel's stand-in, already moved down by the offset (the
    // view places the image `offset` px lower than the panel).
    std::vector<double> box(static_cast<std::size_t>(n * n), 0.0);
    for (int y = outside; y < n - outside; ++y) {
        for (int x = outside; x < n - outside; ++x) {
            box[static_cast<std::size_t>(y * n + x)] = 1.0;
        }
    }
    const std::vector<double> k = kernel(blurRadius / 2.0);
    const int reach = static_cast<int>(k.size() / 2);
    std::vector<double> pass(box.size(), 0.0);
    std::vector<double> blurred(box.size(), 0.0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int xs = x + i;
                if (xs >= 0 && xs < n) {
                    sum += k[static_cast<std::size_t>(i + reach)] * box[static_cast<std::size_t>(y * n + xs)];
                }
            }
            pass[static_cast<std::size_t>(y * n + x)] = sum;
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int ys = y + i;
                if (ys >= 0 && ys < n) {
                    sum +=
                        k[static_cast<std::size_t>(i + reach)] * pass[static_cast<std::size_t>(ys * n + x)];
                }
            }
            blurred[static_cast<std::size_t>(y * n + x)] = sum;
        }
    }

    QImage image(n, n, QImage::Format_ARGB32);
    for (int y = 0; y < n; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < n; ++x) {
            // The panel itself sits `offset` px above the box.
            const bool underPanel =
                x >= outside && x < n - outside && y >= outside - offset && y < n - outside - offset;
            const double a = underPanel ? 0.0 : blurred[static_cast<std::size_t>(y * n + x)] * alpha / 255.0;
            line[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(a * 255.0)));
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
