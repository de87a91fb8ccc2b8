/*
 * Holds the painted sphere map and the steps that turn it into a finished image. Painters fill
 * colour, height and relief weight through the parallel pixel loop, craters may then be added on
 * top, and relief shading folds the heights into the colours before conversion to 8 bits. Parallel
 * steps split the work by rows, and each row writes to its own pixels alone, which is what makes
 * the shared arrays usable without locks. Columns wrap around at the seam, while rows end at the
 * poles.
 */
#include "planet_canvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace velmora::assets {

Rgb hexColor(unsigned rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

// The other two arrays take their size from color, which must therefore stay declared before them.
// Widening w first keeps the product from being formed in int.
PlanetCanvas::PlanetCanvas(int w, int h)
    : width(w), height(h), color(static_cast<std::size_t>(w) * h), elevation(color.size(), 0.0f),
      reliefWeight(color.size(), 1.0f)
{}

double PlanetCanvas::latitude(int y) const
{
    return M_PI / 2 - (y + 0.5) / height * M_PI;
}

Vec3 PlanetCanvas::direction(int x, int y) const
{
    const double lat = latitude(y);
    const double lon = (x + 0.5) / width * 2 * M_PI;
    return {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
}

// Each increment of the atomic counter hands out one row, so none is done twice and quick threads
// take more. The calling thread works too, hence the pool starts at 1. fn runs on several threads
// at once and must not throw, as an exception leaving a thread ends the program.
void forEachRow(int rows, const std::function<void(int)>& fn)
{
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int y = next++; y < rows; y = next++) {
            fn(y);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
}

void forEachPixel(PlanetCanvas& canvas, const std::function<void(int, int, Vec3, int)>& fn)
{
    forEachRow(canvas.height, [&](int y) {
        for (int x = 0; x < canvas.width; ++x) {
            fn(x, y, canvas.direction(x, y), canvas.index(x, y));
        }
    });
}

std::vector<Crater> randomCraters(Rng& rng, int count, double minRadius, double maxRadius, double freshShare)
{
    std::vector<Crater> craters;
    craters.reserve(count);
    for (int i = 0; i < count; ++i) {
        Crater c;
        c.centre = rng.onSphere();
        // Small craters vastly outnumber large ones.
        c.radius = minRadius * std::pow(maxRadius / minRadius, std::pow(rng.uniform(), 3.0));
        c.depth = c.radius * rng.range(0.18, 0.3);
        // Only small craters are young enough to keep a bright blanket.
        c.ejecta = (c.radius < 0.05 && rng.uniform() < freshShare) ? rng.range(0.05, 0.14) : 0.0;
        craters.push_back(c);
    }
    return craters;
}

void stampCraters(PlanetCanvas& canvas, const std::vector<Crater>& craters)
{
    // Each thread owns whole rows and visits the craters in list order, so
    // overlapping craters combine the same way on every run.
    forEachRow(canvas.height, [&](int y) {
        const double lat = canvas.latitude(y);
        // The floor keeps the longitude span below finite near the poles, where the cosine nears
        // zero.
        const double cosLat = std::max(0.02, std::cos(lat));
        for (const Crater& c : craters) {
            const double reach = c.radius * 2.6;
            const double cLat = std::asin(std::clamp(c.centre.y, -1.0, 1.0));
            // Two points are at least as far apart as their latitudes, so such a row cannot touch
            // the crater.
            if (std::abs(lat - cLat) > reach) {
                continue;
            }
            const double cLon = std::atan2(c.centre.z, c.centre.x);
            const double halfSpan = std::min(M_PI, reach / cosLat);
            const int x0 = static_cast<int>(std::floor((cLon - halfSpan) / (2 * M_PI) * canvas.width));
            const int x1 = static_cast<int>(std::ceil((cLon + halfSpan) / (2 * M_PI) * canvas.width));
            // Capped at one full turn, so near the poles no column gets the same crater twice.
            const int span = std::min(canvas.width, x1 - x0 + 1);
            for (int k = 0; k < span; ++k) {
                // Wraps over the seam, adding the width because x0 can be negative: at width 2048,
                // -5 becomes 2043.
                const int x = ((x0 + k) % canvas.width + canvas.width) % canvas.width;
                const Vec3 p = canvas.direction(x, y);
                const Vec3 d = p - c.centre;
                // Turns the chord between two unit vectors into an angle; min guards asin against
                // rounding above 1.
                const double angle = 2 * std::asin(std::min(1.0, std::sqrt(dot(d, d)) / 2));
                const double t = angle / c.radius;
                if (t > 2.6) {
                    continue;
                }
                // Parabolic bowl, a raised rim just outside the edge and a
                // blanket that thins out with distance.
                double h = 0;
                if (t < 1) {
                    h = c.depth * (t * t - 1) * 1.2;
                }
                // The centre sinks by 1.2 depths, and the rim peaks at 0.55 depths at t = 1, where
                // the bowl has risen back to 0.
                h += c.depth * 0.55 * std::exp(-((t - 1) * (t - 1)) / 0.05);
                const int i = canvas.index(x, y);
                canvas.elevation[i] += static_cast<float>(h);
                if (c.ejecta > 0) {
                    // Both branches give 0.6 × ejecta at t = 1, so no step shows at the rim.
                    const double blanket =
                        t < 1 ? 0.6 * c.ejecta * t * t : 0.6 * c.ejecta * std::exp(-(t - 1) * 2.5);
                    canvas.color[i] = canvas.color[i] + Rgb{blanket, blanket, blanket};
                }
            }
        }
    });
}

// Multiplies the colours in place, so call it once, after the last change to elevation and
// reliefWeight.
void applyRelief(PlanetCanvas& canvas, double strength)
{
    const int w = canvas.width;
    const int h = canvas.height;
    const double step = M_PI / h; // radians between rows (and between columns at the equator)
    std::vector<float> shade(canvas.color.size(), 1.0f);
    forEachRow(h, [&](int y) {
        const double cosLat = std::max(0.25, std::cos(canvas.latitude(y)));
        // Columns crowd together toward the poles; fade the relief there so
        // the shading does not smear into streaks.
        const double polar = 1.0 - smoothstep(1.2, 1.5, std::abs(canvas.latitude(y)));
        // At the first and last row the two samples lie one row apart rather than two, which the
        // divisor ys - yn accounts for.
        const int yn = std::max(0, y - 1);
        const int ys = std::min(h - 1, y + 1);
        for (int x = 0; x < w; ++x) {
            const int xe = (x + 1) % w;
            const int xw = (x + w - 1) % w;
            const double dEast =
                (canvas.elevation[canvas.index(xe, y)] - canvas.elevation[canvas.index(xw, y)]) /
                (2 * step * cosLat);
            const double dNorth =
                (canvas.elevation[canvas.index(x, yn)] - canvas.elevation[canvas.index(x, ys)]) /
                ((ys - yn) * step);
            // Light from the north-west: slopes rising toward it are lit.
            const double facing = -0.7071 * dEast + 0.7071 * dNorth;
            const int i = canvas.index(x, y);
            // Flat ground or a zero weight gives 1. At strength 3, full weight and no polar fade,
            // facing = -0.3 gives 0.1, which is raised to 0.4 so shadows do not turn black.
            shade[i] = static_cast<float>(
                std::clamp(1.0 + strength * facing * polar * canvas.reliefWeight[i], 0.4, 1.6));
        }
    });
    for (std::size_t i = 0; i < shade.size(); ++i) {
        canvas.color[i] = canvas.color[i] * shade[i];
    }
}

QImage toImage(const PlanetCanvas& canvas)
{
    QImage image(canvas.width, canvas.height, QImage::Format_RGB32);
    for (int y = 0; y < canvas.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < canvas.width; ++x) {
            const Rgb c = canvas.color[canvas.index(x, y)];
            // Clamping comes first because ejecta and shading can push a channel past 1; such a
            // value becomes 255 instead of overflowing its byte.
            const auto to8 = [](double v) { return static_cast<int>(std::lround(clamp01(v) * 255.0)); };
            line[x] = qRgb(to8(c.r), to8(c.g), to8(c.b));
        }
    }
    return image;
}

// Smooth scaling averages blocks of pixels, and the 48 × 24 = 1152 results count equally, so a
// polar row weighs as much as an equatorial one. The weights apply to the stored sRGB values
// without linearising them.
double measuredLuminance(const QImage& image)
{
    const QImage small = image.convertToFormat(QImage::Format_RGB32)
                             .scaled(48, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = small.pixel(x, y);
            sum += (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0;
        }
    }
    return sum / (small.width() * small.height());
}

} // namespace velmora::assets
