#pragma once

#include "noise.h"

#include <QImage>
#include <functional>
#include <vector>

namespace velmora::assets {

// An sRGB colour with channels in [0, 1] (values may exceed 1 before clamping).
struct Rgb
{
    double r = 0;
    double g = 0;
    double b = 0;
};

inline Rgb operator+(Rgb a, Rgb b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, double s)
{
    return {a.r * s, a.g * s, a.b * s};
}
inline Rgb operator*(Rgb a, Rgb b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
// Linear interpolation from a (t = 0) to b (t = 1).
inline Rgb mix(Rgb a, Rgb b, double t)
{
    return a + (b + a * -1.0) * t;
}
// Colour from a 0xRRGGBB literal.
Rgb hexColor(unsigned rgb);
// Relative luminance weights of the game's brightness measure.
inline double luma(Rgb c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// An equirectangular planet surface being painted: one colour, one height
// and one relief weight per pixel. Column 0 starts at longitude 0 and the
// last column ends at 2π; row 0 is the north pole.
struct PlanetCanvas
{
    // Allocates a canvas of the given size, black and flat.
    PlanetCanvas(int w, int h);

    int width;
    int height;
    std::vector<Rgb> color;
    // Terrain height in radians of the sphere (so slopes are comparable at every scale).
    std::vector<float> elevation;
    // How strongly the relief shading darkens or lightens this pixel (0 for water, cloud or gas).
    std::vector<float> reliefWeight;

    // Index of pixel (x, y).
    int index(int x, int y) const { return y * width + x; }
    // Unit vector of the sphere through the centre of pixel (x, y).
    Vec3 direction(int x, int y) const;
    // Latitude in radians of row y (positive north).
    double latitude(int y) const;
};

// Runs fn(y) for every row, spread over the machine's cores. Rows must be
// independent; the result does not depend on the number of threads.
void forEachRow(int rows, const std::function<void(int)>& fn);

// Runs fn(x, y, p, i) for every pixel, p being its sphere direction and i its index.
void forEachPixel(PlanetCanvas& canvas, const std::function<void(int, int, Vec3, int)>& fn);

// One impact crater to stamp into the height field and colour.
struct Crater
{
    Vec3 centre;
    // Angular radius in radians.
    double radius = 0.01;
    // Depth of the bowl, in the same units as the radius.
    double depth = 0.002;
    // Albedo change of the bright ejecta blanket (0 for old, weathered craters).
    double ejecta = 0;
};

// Draws `count` craters with a power-law size distribution between minRadius and maxRadius.
std::vector<Crater> randomCraters(Rng& rng, int count, double minRadius, double maxRadius, double freshShare);

// Adds the craters' bowls, rims and ejecta to the canvas.
void stampCraters(PlanetCanvas& canvas, const std::vector<Crater>& craters);

// Darkens slopes facing away from a light in the north-west and lightens
// those facing it; strength scales the slope (height per radian) into shading.
void applyRelief(PlanetCanvas& canvas, double strength);

// Converts the canvas to an 8-bit RGB image.
QImage toImage(const PlanetCanvas& canvas);

// Mean luminance as the game measures it: the image scaled to 48 × 24,
// mean of 0.2126 R + 0.7152 G + 0.0722 B over channels in [0, 1].
double measuredLuminance(const QImage& image);

} // namespace velmora::assets
