/*
 * Builds a system's sky from its seed: a star field, a tilted band of fainter stars and additive
 * nebula sprites. All random choices are made first, in a plan; painting uses no randomness, so
 * worker threads can paint the images in any order with the same result. Stars and band are
 * complete as soon as the constructor has added them, while nebula sprites stay hidden until their
 * pixels arrive. The order of the random draws is part of the result: adding, removing or moving
 * one changes the sky that a seed gives.
 */
#include "backdrop.h"

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "image_workers.h"
#include "seeded_random.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmora::world {

namespace {

constexpr double pi = std::numbers::pi;

// One colour group of nebulae. `clusters` is how many clusters of it each sky gets, and the first
// colour also tints the central glow of its images.
struct NebulaFamily
{
    std::array<QColor, 3> colors;
    int clusters;
};

// The order and cluster counts feed the shared random sequence, so editing an entry also changes
// the families after it. The counts add up to 12 clusters per sky.
const std::array<NebulaFamily, 4>& nebulaFamilies()
{
    static const std::array<NebulaFamily, 4> families{{
        {{QColor(60, 100, 220), QColor(80, 50, 200), QColor(120, 80, 255)}, 4},  // blue
        {{QColor(180, 50, 220), QColor(220, 80, 180), QColor(140, 30, 200)}, 3}, // magenta
        {{QColor(30, 160, 200), QColor(50, 200, 220), QColor(20, 120, 180)}, 3}, // cyan
        {{QColor(200, 80, 60), QColor(255, 120, 40), QColor(180, 60, 30)}, 2},   // orange
    }};
    return families;
}

// The colour with an alpha written to three decimals, as the painted images always were.
QColor withAlpha(QColor color, double alpha)
{
    // Rounding comes first, then the clamp to the range setAlphaF accepts: 0.2 · 0.0237 = 0.00474
    // becomes 0.005.
    color.setAlphaF(static_cast<float>(std::clamp(std::round(alpha * 1000.0) / 1000.0, 0.0, 1.0)));
    return color;
}

// Plans one image in units of the nebulaImageSize square; paintNebula scales to the real pixel
// size. It takes its draws from the caller's generator: two for the counts, seven per blob, nine
// per filament and three for the glow. Any change here therefore also shifts the placement of this
// sprite and everything planned after it.
NebulaImagePlan planNebulaImage(SeededRandom& r, const NebulaFamily& family)
{
    const double size = nebulaImageSize;
    auto pick = [&] {
        // Splits the draw into equal thirds, so 0.7 gives index 2. The cap keeps the index inside
        // the array even for a draw of 1.
        return family.colors.at(static_cast<std::size_t>(std::min(2.0, std::floor(r() * 3))));
    };
    NebulaImagePlan plan;
    // Gives 5 to 9 blobs for draws below 1; the filament count below works the same way and gives
    // 3 to 6.
    const int blobs = 5 + static_cast<int>(std::floor(5 * r()));
    for (int i = 0; i < blobs; ++i) {
        NebulaBlob blob;
        blob.color = pick();
        blob.cx = (0.2 + 0.6 * r()) * size;
        blob.cy = (0.2 + 0.6 * r()) * size;
        blob.radius = (0.08 + 0.3 * r()) * size;
        blob.radiusY = blob.radius * (0.4 + 0.9 * r());
        // Half a turn covers every orientation, because an ellipse looks the same after 180
        // degrees.
        blob.rotation = r() * pi;
        // Between 0.02 and 0.07. Painting multiplies it by 1.6 at the blob's centre, so one blob's
        // alpha peaks at about 0.11.
        blob.strength = 0.02 + 0.05 * r();
        plan.blobs.push_back(blob);
    }
    const int filaments = 3 + static_cast<int>(std::floor(4 * r()));
    for (int i = 0; i < filaments; ++i) {
        NebulaFilament filament;
        filament.color = pick();
        filament.x0 = (0.1 + 0.8 * r()) * size;
        filament.y0 = (0.1 + 0.8 * r()) * size;
        filament.x1 = (0.1 + 0.8 * r()) * size;
        filament.y1 = (0.1 + 0.8 * r()) * size;
        // The control point that bends the curve; the filament generally does not pass through it.
        filament.cx = (0.1 + 0.8 * r()) * size;
        filament.cy = (0.1 + 0.8 * r()) * size;
        filament.strength = 0.015 + 0.03 * r();
        filament.width = 0.5 + 1.5 * r();
        plan.filaments.push_back(filament);
    }
    plan.glowColor = family.colors[0];
    plan.glowX = (0.3 + 0.4 * r()) * size;
    plan.glowY = (0.3 + 0.4 * r()) * size;
    plan.glowRadius = (0.02 + 0.06 * r()) * size;
    return plan;
}

// `phi` is measured from the +Z axis and `theta` runs around it, so phi = 0 gives (0, 0,
// distance).
engine::vec3 onSphere(double distance, double theta, double phi)
{
    return {static_cast<float>(distance * std::sin(phi) * std::cos(theta)),
            static_cast<float>(distance * std::sin(phi) * std::sin(theta)),
            static_cast<float>(distance * std::cos(phi))};
}

} // namespace

BackdropPlan planBackdrop(std::int64_t systemSeed)
{
    BackdropPlan plan;
    // Unsigned arithmetic wraps, so negative seeds and seeds near the limit can take the offsets
    // below without signed overflow.
    const auto seed = static_cast<std::uint64_t>(systemSeed);

    // Stars, band and nebulae each have their own generator, so changing how many numbers one of
    // them draws leaves the other two as they were.
    SeededRandom stars(seed + 99999);
    plan.starPositions.reserve(3000);
    plan.starColors.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        const double theta = stars() * 2 * pi;
        // The arc cosine spreads the points evenly over the sphere; a uniform angle would crowd
        // them at the poles. A draw of 0.5 gives the equator.
        const double phi = std::acos(2 * stars() - 1);
        const double d = 60 + 20 * stars();
        const auto s = static_cast<float>(stars());
        plan.starPositions.push_back(onSphere(d, theta, phi));
        // One draw drives all three channels, so stars run from bluish (0.75, 0.8, 0.9) to nearly
        // white (1, 0.98, 1) without stray hues.
        plan.starColors.emplace_back(0.75f + 0.25f * s, 0.8f + 0.18f * s, 0.9f + 0.1f * s);
    }

    SeededRandom band(seed + 77777);
    const double tilt = 0.52;
    plan.bandPositions.reserve(5000);
    plan.bandColors.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        const double theta = band() * 2 * pi;
        const double first = band();
        // The sum of two draws favours the middle, so stars are densest along the band's centre
        // line and thin out towards ±0.28 radians, about 16 degrees. Draws of 0.5 and 0.5 give 0,
        // exactly on the line.
        const double beta = (first + band() - 1) * 0.28;
        const double d = 65 + 15 * band();
        const auto s = static_cast<float>(band());
        const double x = d * std::cos(beta) * std::cos(theta);
        const double y = d * std::sin(beta);
        const double z = d * std::cos(beta) * std::sin(theta);
        // The band is laid out around the XZ plane and then turned about the X axis by `tilt`,
        // about 30 degrees.
        plan.bandPositions.emplace_back(static_cast<float>(x),
                                        static_cast<float>(y * std::cos(tilt) - z * std::sin(tilt)),
                                        static_cast<float>(y * std::sin(tilt) + z * std::cos(tilt)));
        plan.bandColors.emplace_back(0.55f + 0.45f * s, 0.65f + 0.3f * s, 0.88f + 0.12f * s);
    }

    // This one generator serves both image plans and placement, in turn, across all families.
    SeededRandom nebula(seed + 33333);
    for (const NebulaFamily& family : nebulaFamilies()) {
        for (int cluster = 0; cluster < family.clusters; ++cluster) {
            const double theta = nebula() * 2 * pi;
            const double phi = std::acos(2 * nebula() - 1);
            const engine::vec3 centre = onSphere(75, theta, phi);
            const int count = 3 + static_cast<int>(std::floor(3 * nebula()));
            for (int i = 0; i < count; ++i) {
                NebulaSprite sprite;
                sprite.image = planNebulaImage(nebula, family);
                // Drawn into named variables one by one, because the evaluation order of
                // constructor arguments is unspecified and could swap the axes between compilers.
                // Each offset lies within 3 units of the cluster's centre.
                const auto ox = static_cast<float>((nebula() - 0.5) * 6);
                const auto oy = static_cast<float>((nebula() - 0.5) * 6);
                const auto oz = static_cast<float>((nebula() - 0.5) * 6);
                sprite.position = centre + engine::vec3(ox, oy, oz);
                // The base lies between 14 and 36, and the separate factors of 0.6 to 1.4 stretch
                // the square image differently in width and height.
                const double base = 14 + 22 * nebula();
                sprite.width = static_cast<float>(base * (0.6 + 0.8 * nebula()));
                sprite.height = static_cast<float>(base * (0.6 + 0.8 * nebula()));
                plan.nebulae.push_back(std::move(sprite));
            }
        }
    }
    return plan;
}

namespace {

// The vignette's alpha factor per pixel, in 256ths: 1 within a quarter of the
// size from the centre, then down to 0.8 at 70 % of the way to half the size
// and to 0 at half the size.
std::vector<std::uint16_t> makeVignetteMask(int size)
{
    std::vector<std::uint16_t> factors(static_cast<std::size_t>(size) * size);
    const double middle = size / 2.0;
    const double inner = size / 4.0;
    const double outer = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distances are taken at pixel centres, which keeps the mask symmetric. For size 8,
            // pixel (7, 4) has d = 3.54, t = 0.77 and alpha 0.62, stored as 159.
            const double d = std::hypot(x + 0.5 - middle, y + 0.5 - middle);
            const double t = (d - inner) / (outer - inner);
            double alpha = 1.0;
            if (t >= 1.0) {
                alpha = 0.0;
            } else if (t > 0.7) {
                alpha = 0.8 * (1.0 - (t - 0.7) / 0.3);
            } else if (t > 0.0) {
                alpha = 1.0 - 0.2 * t / 0.7;
            }
            // Full strength is stored as 256, which needs more than 8 bits but lets the painter
            // divide with a plain shift.
            factors[static_cast<std::size_t>(y) * size + x] =
                static_cast<std::uint16_t>(std::lround(alpha * 256.0));
        }
    }
    return factors;
}

// The mask of one image size: the two sizes painted are computed once,
// any other on the spot.
std::vector<std::uint16_t> vignetteMask(int size)
{
    // Workers may arrive here at the same time; the language guarantees that a function's static
    // is initialised once, with other threads waiting. Both tables are constant afterwards, and
    // callers receive a copy.
    static const std::vector<std::uint16_t> full = makeVignetteMask(nebulaImageSize);
    static const std::vector<std::uint16_t> texture = makeVignetteMask(nebulaTextureSize);
    if (size == nebulaImageSize) {
        return full;
    }
    return size == nebulaTextureSize ? texture : makeVignetteMask(size);
}

} // namespace

QImage paintNebula(const NebulaImagePlan& plan, int pixels)
{
    // A size of zero or less becomes one pixel, so the image is never null for that reason.
    pixels = std::max(1, pixels);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double toPixels = static_cast<double>(pixels) / nebulaImageSize;
    painter.scale(toPixels, toPixels);
    painter.setPen(Qt::NoPen);

    for (const NebulaBlob& blob : plan.blobs) {
        // Each blob moves and turns the coordinate system; without the save and restore these
        // changes would pile up from blob to blob.
        painter.save();
        painter.translate(blob.cx, blob.cy);
        painter.rotate(blob.rotation * 180.0 / pi);
        // The gradient is circular while the shape is an ellipse. With radiusY at 0.4 of the
        // radius, the short side ends where the alpha is still 0.7 · strength; where radiusY
        // exceeds the radius, the excess is transparent.
        QRadialGradient gradient(QPointF(0, 0), blob.radius);
        gradient.setColorAt(0.0, withAlpha(blob.color, 1.6 * blob.strength));
        gradient.setColorAt(0.4, withAlpha(blob.color, 0.7 * blob.strength));
        gradient.setColorAt(0.75, withAlpha(blob.color, 0.2 * blob.strength));
        gradient.setColorAt(1.0, withAlpha(blob.color, 0.0));
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(0, 0), blob.radius, blob.radiusY);
        painter.restore();
    }

    painter.setBrush(Qt::NoBrush);
    for (const NebulaFilament& filament : plan.filaments) {
        // The gradient runs along the straight line between the two ends, not along the curve, and
        // fades both ends to nothing.
        QLinearGradient gradient(filament.x0, filament.y0, filament.x1, filament.y1);
        gradient.setColorAt(0.0, withAlpha(filament.color, 0.0));
        gradient.setColorAt(0.4, withAlpha(filament.color, filament.strength));
        gradient.setColorAt(0.6, withAlpha(filament.color, filament.strength));
        gradient.setColorAt(1.0, withAlpha(filament.color, 0.0));
        QPainterPath path(QPointF(filament.x0, filament.y0));
        path.quadTo(QPointF(filament.cx, filament.cy), QPointF(filament.x1, filament.y1));
        painter.setPen(QPen(QBrush(gradient), filament.width));
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);

    const QColor c = plan.glowColor;
    QRadialGradient glow(QPointF(plan.glowX, plan.glowY), plan.glowRadius);
    glow.setColorAt(0.0, withAlpha(QColor(255, 255, 255), 0.10));
    // The middle ring is the family colour lightened by 60 per channel and capped at 255: (60,
    // 100, 220) becomes (120, 160, 255).
    glow.setColorAt(0.4, withAlpha(QColor(std::min(c.red() + 60, 255), std::min(c.green() + 60, 255),
                                          std::min(c.blue() + 60, 255)),
                                   0.06));
    glow.setColorAt(1.0, withAlpha(c, 0.0));
    // Beyond its radius the glow is fully transparent: only its square changes pixels.
    const QRectF glowSquare(plan.glowX - plan.glowRadius, plan.glowY - plan.glowRadius, 2.0 * plan.glowRadius,
                            2.0 * plan.glowRadius);
    // The square is rounded outwards and widened by one unit so that the glow's edge is not cut,
    // then limited to the image.
    painter.fillRect(glowSquare.toAlignedRect()
                         .adjusted(-1, -1, 1, 1)
                         .intersected(QRect(0, 0, nebulaImageSize, nebulaImageSize)),
                     glow);
    // The painter must be finished with the image before its pixels are edited directly below.
    painter.end();

    // Vignette: keep the inner half whole and fade the rim to nothing.
    const std::vector<std::uint16_t> mask = vignetteMask(pixels);
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint16_t* factors = mask.data() + static_cast<std::size_t>(y) * pixels;
        for (int x = 0; x < pixels; ++x) {
            const std::uint32_t f = factors[x]; // 0..256
            if (f == 256) {
                continue;
            }
            const QRgb p = line[x];
            // The pixels are premultiplied, so colour and alpha must shrink by the same factor to
            // stay consistent. With f = 128 a channel of 200 becomes 100; with f = 0 the pixel is
            // fully transparent.
            line[x] =
                qRgba((qRed(p) * f) >> 8, (qGreen(p) * f) >> 8, (qBlue(p) * f) >> 8, (qAlpha(p) * f) >> 8);
        }
    }
    return image;
}

namespace {

// A painted image in the texture's layout (straight alpha), still on the worker.
QImage paintForUpload(const NebulaImagePlan& plan)
{
    return paintNebula(plan, nebulaTextureSize).convertToFormat(QImage::Format_RGBA8888);
}

std::shared_ptr<engine::PointsMaterial> starFieldMaterial()
{
    auto material = std::make_shared<engine::PointsMaterial>();
    material->size = 0.12f;
    material->sizeAttenuation = true;
    material->vertexColors = true;
    material->transparent = true;
    material->opacity = 0.9f;
    return material;
}

std::shared_ptr<engine::PointsMaterial> starBandMaterial()
{
    auto material = std::make_shared<engine::PointsMaterial>();
    material->size = 0.06f;
    material->sizeAttenuation = true;
    material->vertexColors = true;
    material->transparent = true;
    material->opacity = 0.45f;
    // Faint points that overlap should blend, not hide one another through the depth buffer.
    material->depthWrite = false;
    return material;
}

// Every call makes a new material with its own texture, because each nebula has its own image and
// is shown at its own moment through the material's visible flag.
std::shared_ptr<engine::SpriteMaterial> nebulaMaterial()
{
    using namespace engine;
    auto material = std::make_shared<SpriteMaterial>();
    material->transparent = true;
    // Additive blending only brightens, so overlapping nebulae look the same whichever is drawn
    // first.
    material->blending = Blending::Additive;
    material->depthWrite = false;
    material->map = std::make_shared<Texture>();
    material->map->colorSpace = ColorSpace::Srgb;
    material->map->keepPixelsAfterUpload = false;
    // Drawn at about their own size: no smaller copies needed.
    material->map->generateMipmaps = false;
    return material;
}

} // namespace

// Adds one small object for each of the three backdrop materials, made by the same functions as
// the real sky, so a changed setting reaches both. It needs neither a seed nor the image workers.
void addBackdropSample(engine::Object3D& scene)
{
    using namespace engine;
    const std::vector<vec3> positions{vec3(0.0f), vec3(0.1f, 0.0f, 0.0f)};
    const std::vector<Color> colors{Color(1, 1, 1), Color(1, 1, 1)};
    scene.add(std::make_shared<Points>(makePointSet(positions, colors), starFieldMaterial()));
    scene.add(std::make_shared<Points>(makePointSet(positions, colors), starBandMaterial()));
    auto material = nebulaMaterial();
    constexpr int side = 8; // square and a power of two, as the painted images
    // Four bytes per pixel, 256 in all, with every channel including alpha at 40.
    const std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4, 40);
    material->map->setPixels(side, side, pixels.data());
    scene.add(std::make_shared<Sprite>(material));
}

Backdrop::Backdrop(std::int64_t systemSeed, engine::Object3D& scene, bool synchronous, QObject* parent)
    : QObject(parent)
{
    using namespace engine;
    BackdropPlan plan = planBackdrop(systemSeed);

    auto stars = std::make_shared<Points>(makePointSet(plan.starPositions, plan.starColors), starFieldMaterial());
    stars->name = "starField";
    scene.add(stars);

    auto band = std::make_shared<Points>(makePointSet(plan.bandPositions, plan.bandColors), starBandMaterial());
    band->name = "starBand";
    scene.add(band);

    // Filled in the same order as m_sprites; applyImages matches image to sprite by index alone.
    std::vector<NebulaImagePlan> images;
    images.reserve(plan.nebulae.size());
    for (const NebulaSprite& nebula : plan.nebulae) {
        auto material = nebulaMaterial();
        material->visible = false; // until its image is painted
        auto sprite = std::make_shared<Sprite>(material);
        sprite->position = nebula.position;
        sprite->scale = vec3(nebula.width, nebula.height, 1.0f);
        sprite->name = "nebula";
        scene.add(sprite);
        m_sprites.push_back(sprite);
        images.push_back(nebula.image);
    }

    if (synchronous) {
        // Blocks until all images are painted. imagesArrived is then emitted inside the
        // constructor, before a caller can connect to it, so synchronous users have to rely on the
        // ready state instead.
        std::vector<QImage> painted =
            QtConcurrent::blockingMapped<std::vector<QImage>>(imageWorkers(), images, paintForUpload);
        applyImages(painted);
        return;
    }
    // The watcher is a child of this object, so if the backdrop is destroyed first, the handler no
    // longer runs.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        // Results come in the order of the input, not in the order in which the workers finished.
        const QList<QImage> results = watcher->future().results();
        applyImages(std::vector<QImage>(results.begin(), results.end()));
        watcher->deleteLater();
    });
    // Set only after connecting, so that a quick finish is not missed. The plans are moved into
    // the job because the constructor returns while the workers still read them.
    watcher->setFuture(QtConcurrent::mapped(imageWorkers(), std::move(images), paintForUpload));
}

void Backdrop::applyImages(const std::vector<QImage>& images)
{
    // Stops at the shorter list; a sprite without an image stays hidden.
    for (std::size_t i = 0; i < images.size() && i < m_sprites.size(); ++i) {
        engine::Material& material = *m_sprites[i]->material;
        const QImage& image = images[i];
        // The row length is passed along because QImage may pad its rows.
        material.map->setPixels(image.width(), image.height(), image.constBits(), engine::PixelLayout::Rgba8,
                                static_cast<int>(image.bytesPerLine()));
        material.visible = true;
    }
    // Set before the signal, so that receivers already find the backdrop ready.
    m_imagesReady = true;
    emit imagesArrived();
}

} // namespace velmora::world
