/*
 * Places resource badges on a planet, paints their images, and shades them as the light changes.
 * generateHotspots spreads the sprites over the sphere and records a HotspotState for each, taking
 * its pictures from the HotspotTextures cache. consumeHotspots then matches mining buildings to
 * the nearest metal ore badge and stores the taken keys in SurfaceState. updateHotspotShading
 * reads those keys and the states to set opacity, size, tint and image, so generation must come
 * before the other two. The keys tie the steps together: a badge without one can be shown but not
 * consumed.
 */
#include "hotspots.h"

#include "engine/color.h"
#include "engine/material.h"
#include "engine/nodes.h"
#include "seeded_random.h"
#include "surface_coords.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace velmora::surface {

namespace {

constexpr double pi = std::numbers::pi;
constexpr QLatin1StringView miningBuilding{"mining_building"};

// Colour fonts first, so that glyphs keep their own colours where the system has one.
const std::array<QLatin1StringView, 4> glyphFamilies{
    QLatin1StringView("Segoe UI Emoji"),
    QLatin1StringView("Noto Color Emoji"),
    QLatin1StringView("Apple Color Emoji"),
    QLatin1StringView("Segoe UI Symbol"),
};
constexpr int glyphPixelSize = 41;
// The two-letter stand-in for a type without a glyph, and its ink.
constexpr int fallbackPixelSize = 22;
const QColor fallbackInk(245, 248, 255);

// Compares contents by length, so the table's name needs no terminating zero. The match is exact,
// case included.
bool sameName(std::string_view a, QStringView b)
{
    return QLatin1StringView(a.data(), static_cast<qsizetype>(a.size())) == b;
}

const ResourceGlyph* glyphOf(QStringView resourceType)
{
    for (const ResourceGlyph& glyph : ResourceGlyphs) {
        if (sameName(glyph.resourceType, resourceType))
            return &glyph;
    }
    return nullptr;
}

// The standard sRGB curve, with channels in 0 to 1. Scaling brightness is done on the linear
// values, as lightVariantColor does; a stored 0.5 is about 0.214 in linear light.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The number of badges for one resource entry. A planet without a size is treated like a small
// one.
int hotspotsPerResource(const std::optional<QString>& size)
{
    if (!size)
        return 1;
    if (*size == u"medium" || *size == u"large")
        return 2;
    if (*size == u"giant")
        return 3;
    return 1; // tiny, small and anything unknown
}

// NaN and infinities must be caught before the clamp, since clamping NaN gives NaN back and it
// would spread into size and opacity. A finite 1.7 becomes 1.
double sanitizedRichness(const std::optional<double>& richness)
{
    if (!richness || !std::isfinite(*richness))
        return 0.0;
    return std::clamp(*richness, 0.0, 1.0);
}

// ---- Badge painting -------------------------------------------------------

// The look of one variant: gradient stops, rings, centre disc and glyph shadow.
struct BadgeStyle
{
    std::array<std::pair<double, double>, 4> gradientStops; // (position, alpha)
    QColor outerRing;
    double outerRingWidth;
    QColor innerRing;
    double innerRingWidth;
    QColor disc;
    QColor shadow;
    double shadowBlur;
};

QColor rgba(int r, int g, int b, double alpha)
{
    QColor colour(r, g, b);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The light variant has a weaker glow but heavier rings, a denser disc and a wider shadow than the
// dark one, because it is drawn with normal blending and must stand out by contrast instead of by
// adding light.
BadgeStyle badgeStyle(HotspotVariant variant)
{
    if (variant == HotspotVariant::Light) {
        return {{{{0.0, 0.86}, {0.28, 0.62}, {0.52, 0.28}, {1.0, 0.0}}},
                rgba(8, 12, 24, 0.88),
                8.0,
                rgba(245, 248, 255, 0.72),
                3.0,
                rgba(8, 12, 24, 0.64),
                rgba(10, 16, 28, 0.95),
                10.0};
    }
    return {{{{0.0, 0.95}, {0.30, 0.75}, {0.55, 0.30}, {1.0, 0.0}}},
            rgba(10, 16, 28, 0.65),
            6.0,
            rgba(220, 230, 255, 0.46),
            2.0,
            rgba(8, 12, 24, 0.42),
            rgba(0, 0, 0, 0.45),
            5.0};
}

bool familyInstalled(const QStringList& installed, QLatin1StringView family)
{
    return installed.contains(QString(family), Qt::CaseInsensitive);
}

// Whether `font` alone (no fallback to other fonts) has a glyph for every code
// point; variation selectors only pick a presentation and need no glyph.
bool fontDraws(QFont font, std::u32string_view codePoints)
{
    // Without this Qt may answer for a substitute font, and a family that lacks the glyph would
    // look usable.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF metrics(font);
    return std::all_of(codePoints.begin(), codePoints.end(), [&metrics](char32_t c) {
        return (c >= 0xFE00 && c <= 0xFE0F) || metrics.inFontUcs4(static_cast<uint>(c));
    });
}

QFont sansSerifFont()
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(glyphPixelSize);
    return font;
}

// The text and font of a badge's middle: the type's glyph in the first listed
// font that has it, else the first two letters of the type in sans-serif.
struct BadgeText
{
    QString text;
    QFont font;
    bool letters = false; // the two-letter stand-in, drawn in light ink
};

// Tries the listed families in order, then plain sans-serif, and falls back to letters when none
// of them draws the whole glyph or the type has no glyph at all. The outcome therefore depends on
// the fonts of the machine.
BadgeText badgeText(const QString& resourceType)
{
    if (const ResourceGlyph* glyph = glyphOf(resourceType)) {
        const QStringList installed = QFontDatabase::families();
        for (std::size_t i = 0; i < glyphFamilies.size(); ++i) {
            if (!familyInstalled(installed, glyphFamilies[i]))
                continue;
            QFont font(QString(glyphFamilies[i]));
            font.setPixelSize(glyphPixelSize);
            if (!fontDraws(font, glyph->codePoints))
                continue;
            // The chosen family stays in front and the ones already rejected are left out, so that
            // they cannot take over the drawing.
            QStringList families;
            for (std::size_t j = i; j < glyphFamilies.size(); ++j)
                families.append(QString(glyphFamilies[j]));
            families.append(QStringLiteral("sans-serif"));
            font.setFamilies(families);
            return {
                QString::fromUcs4(glyph->codePoints.data(), static_cast<qsizetype>(glyph->codePoints.size())),
                font};
        }
        const QFont sans = sansSerifFont();
        if (fontDraws(sans, glyph->codePoints)) {
            return {
                QString::fromUcs4(glyph->codePoints.data(), static_cast<qsizetype>(glyph->codePoints.size())),
                sans};
        }
    }
    // Two letters at the emoji size overrun the centre disc, and in the
    // disc's own dark fill they cannot be read: they get a size that fits
    // the disc and the rings' light ink.
    QFont font = sansSerifFont();
    font.setPixelSize(fallbackPixelSize);
    font.setBold(true);
    // The type "water" becomes "WA"; a one-letter type gives that single letter.
    return {resourceType.left(2).toUpper(), font, true};
}

// A Gaussian blur of the alpha channel (σ = blur / 2, as canvas shadows are
// specified), painted in `colour`.
QImage blurredShadow(const QImage& layer, const QColor& colour, double blur)
{
    const int w = layer.width();
    const int h = layer.height();
    const double sigma = blur / 2.0;
    // Three σ on either side hold nearly the whole bell curve. A blur of 10 gives σ 5, radius 15
    // and 31 weights; a blur of 5 gives σ 2.5, radius 8 and 17 weights. The blur must be above
    // zero, as σ is a divisor below.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = v;
        sum += v;
    }
    // With the weights summing to 1, the middle of a large solid area keeps its alpha instead of
    // growing or fading.
    for (double& v : kernel)
        v /= sum;

    std::vector<double> alpha(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y * w + x)] = qAlpha(row[x]) / 255.0;
    }
    // A Gaussian splits into a horizontal and a vertical pass, which costs two rows of weights per
    // pixel instead of a full square. It needs a separate output, since writing in place would
    // feed blurred values into later sums.
    auto pass = [&](const std::vector<double>& in, int dx, int dy) {
        std::vector<double> out(in.size(), 0.0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double acc = 0.0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = x + i * dx;
                    const int sy = y + i * dy;
                    // Samples outside the image count as transparent and the weights are not
                    // rescaled, so a shadow fades where it meets the border.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    acc += kernel[static_cast<std::size_t>(i + radius)] *
                           in[static_cast<std::size_t>(sy * w + sx)];
                }
                out[static_cast<std::size_t>(y * w + x)] = acc;
            }
        }
        return out;
    };
    alpha = pass(pass(alpha, 1, 0), 0, 1);

    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double a =
                std::clamp(alpha[static_cast<std::size_t>(y * w + x)] * colour.alphaF(), 0.0, 1.0);
            // The format is premultiplied, so the colour channels are scaled by the same alpha. A
            // fully covered pixel with shadow alpha 0.45 gets alpha 115.
            row[x] = qRgba(qRound(colour.red() * a), qRound(colour.green() * a), qRound(colour.blue() * a),
                           qRound(255.0 * a));
        }
    }
    return shadow;
}

// Bounding box of the pixels a layer covers; empty when it covers none.
QRect coveredPixels(const QImage& layer)
{
    // The extremes start reversed, so the first covered pixel sets all four. A `right` still at -1
    // means that none was found.
    int left = layer.width(), top = layer.height(), right = -1, bottom = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Both corners are inclusive in this QRect constructor, so one covered pixel gives a 1 × 1
    // box.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Paints from back to front: glow, outer ring, inner ring, disc, then shadow and glyph. Only the
// glow takes the resource colour; the rest comes from the variant's style.
QImage paintBadge(const QString& resourceType, std::uint32_t rgb, HotspotVariant variant)
{
    constexpr int size = HotspotTextures::imageSize;
    constexpr double half = size / 2.0;
    const QPointF centre(half, half);
    const BadgeStyle style = badgeStyle(variant);
    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The gradient reaches alpha 0 at half the image size, so the corners stay transparent and the
    // square sprite shows as a round badge.
    QRadialGradient glow(centre, half);
    for (const auto& [position, alpha] : style.gradientStops)
        glow.setColorAt(position, rgba(r, g, b, alpha));
    painter.fillRect(QRectF(0, 0, size, size), glow);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.outerRing, style.outerRingWidth));
    painter.drawEllipse(centre, 0.58 * half, 0.58 * half);
    painter.setPen(QPen(style.innerRing, style.innerRingWidth));
    painter.drawEllipse(centre, 0.5 * half, 0.5 * half);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.disc);
    painter.drawEllipse(centre, 0.27 * half, 0.27 * half);

    // The glyph goes on its own layer: its shadow is a blurred copy of it, and
    // it is centred on what it actually covers, since emoji fonts disagree on
    // where their pictures sit within the line.
    const auto [text, font, letters] = badgeText(resourceType);
    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        // The inner scope ends this painter before coveredPixels and blurredShadow read the
        // layer's pixels.
        QPainter glyphPainter(&glyph);
        glyphPainter.setRenderHint(QPainter::Antialiasing);
        glyphPainter.setRenderHint(QPainter::TextAntialiasing);
        glyphPainter.setFont(font);
        glyphPainter.setPen(letters ? fallbackInk : style.disc);
        glyphPainter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text);
    }
    const QRect covered = coveredPixels(glyph);
    if (!covered.isEmpty()) {
        // The glyph's covered box is centred two pixels below the badge's middle. The shift is
        // rounded to whole pixels, so the layer is moved without being resampled.
        const QPointF target(half, half + 2.0);
        const QPoint shift((target - QRectF(covered).center()).toPoint());
        const QImage shadow = blurredShadow(glyph, style.shadow, style.shadowBlur);
        // Applies to the shadow and the glyph alike. Both use the same shift, which leaves the
        // shadow directly behind the glyph with no offset.
        painter.setOpacity(0.95);
        painter.drawImage(shift, shadow);
        painter.drawImage(shift, glyph);
    }
    painter.end();
    return image;
}

engine::TexturePtr textureFrom(const QImage& image)
{
    // Besides fixing the byte order to R, G, B, A, this format has straight alpha, so the
    // conversion undoes the premultiplication used while painting.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    auto texture = std::make_shared<engine::Texture>();
    texture->colorSpace = engine::ColorSpace::Srgb;
    texture->setPixels(pixels.width(), pixels.height(), pixels.constBits(), engine::PixelLayout::Rgba8,
                       static_cast<int>(pixels.bytesPerLine()));
    return texture;
}

} // namespace

// ---- Tables and colours -----------------------------------------------------

HotspotVariant hotspotVariant(double luminance)
{
    // Exactly 0.58 counts as light. NaN fails the comparison and gives the dark variant.
    return luminance >= 0.58 ? HotspotVariant::Light : HotspotVariant::Dark;
}

std::uint32_t hotspotColor(QStringView resourceType)
{
    for (const HotspotColor& colour : HotspotColors) {
        if (sameName(colour.resourceType, resourceType))
            return colour.rgb;
    }
    return 0xFFFFFF;
}

// Keeps 34 % of each channel's linear light, then encodes it as sRGB again. A channel of 0xFF
// comes out as 0x9E and 0 stays 0, so white turns into 0x9E9E9E.
std::uint32_t lightVariantColor(std::uint32_t rgb)
{
    std::uint32_t result = 0;
    for (int shift : {16, 8, 0}) {
        const double channel = static_cast<double>((rgb >> shift) & 0xFF) / 255.0;
        const double darkened = linearToSrgb(srgbToLinear(channel) * 0.34);
        const auto byte = static_cast<std::uint32_t>(std::lround(std::clamp(darkened, 0.0, 1.0) * 255.0));
        result |= byte << shift;
    }
    return result;
}

// Unlike badgeText, this does not ask whether a font can draw the glyph, so the text may differ
// from what a badge shows.
QString hotspotGlyphText(QStringView resourceType)
{
    if (const ResourceGlyph* glyph = glyphOf(resourceType))
        return QString::fromUcs4(glyph->codePoints.data(), static_cast<qsizetype>(glyph->codePoints.size()));
    return resourceType.left(2).toString().toUpper();
}

QString hotspotTextureKey(QStringView resourceType, std::uint32_t rgb, HotspotVariant variant)
{
    const QLatin1StringView name =
        variant == HotspotVariant::Light ? QLatin1StringView("light") : QLatin1StringView("dark");
    // The colour is part of the key because the light variant of one type may be painted in the
    // plain or the darkened colour. An example is "water:9e9e9e:light".
    return resourceType.toString() + u':' + QString::number(rgb, 16) + u':' + name;
}

HotspotImage HotspotTextures::makeHotspotTexture(const QString& resourceType, std::uint32_t rgb,
                                                 HotspotVariant variant)
{
    const QString key = hotspotTextureKey(resourceType, rgb, variant);
    // A hit returns the stored image and texture, so badges with the same key share one texture.
    // The painted count rises on misses only.
    if (auto found = m_images.constFind(key); found != m_images.constEnd())
        return found.value();
    HotspotImage made;
    made.image = paintBadge(resourceType, rgb, variant);
    made.texture = textureFrom(made.image);
    ++m_paintedCount;
    m_images.insert(key, made);
    return made;
}

// ---- Generation -------------------------------------------------------------

void generateHotspots(engine::Object3D& scene, const world::PlanetObject& planet, HotspotVariant variant,
                      double luminance, SurfaceObjects& objects, HotspotTextures& textures)
{
    const PlanetRecord& record = planet.planet;
    const engine::vec3 centre = planet.worldPos;
    const float radius = planet.radius;
    // The finite check comes first because the clamp would let NaN through into the shading. An
    // unusable luminance counts as medium, 0.5.
    const double luma = std::isfinite(luminance) ? std::clamp(luminance, 0.0, 1.0) : 0.5;
    const bool light = variant == HotspotVariant::Light;

    const int perResource = hotspotsPerResource(record.size);
    // Counts entries without a type as well, matching k below, which also advances for them. With
    // no resources it is 0, but then the loop that divides by it does not run.
    const int total = static_cast<int>(record.resources.size()) * perResource;
    // The seed comes from the planet's record, so the jitter repeats for the same planet. One
    // number is drawn per place, and adding or skipping a draw would move the places after it.
    world::SeededRandom random(static_cast<std::uint32_t>(world::planetSeed(record) + 7777u));
    // About 2.4 radians, or 137.5°. Turning by this angle from one place to the next keeps
    // successive badges from lining up in columns.
    const double goldenAngle = pi * (3.0 - std::sqrt(5.0));
    const std::optional<QString> planetId =
        record.id ? std::optional<QString>(record.id->toText()) : std::nullopt;
    QHash<QString, int> nextIndex; // per type, so a type listed twice keeps unique keys
    int k = 0;

    for (const PlanetResource& resource : record.resources) {
        const bool drawn = resource.resourceType && !resource.resourceType->isEmpty();
        const double richness = sanitizedRichness(resource.richness);
        HotspotImage darkImage;
        HotspotImage lightImage;
        QString type;
        if (drawn) {
            type = *resource.resourceType;
            const std::uint32_t colour = hotspotColor(type);
            darkImage = textures.makeHotspotTexture(type, colour, HotspotVariant::Dark);
            // Both variants are prepared whatever the planet's own, because updateHotspotShading
            // may switch a badge between them later. The colour of the light one is darkened only
            // on a light planet.
            lightImage = textures.makeHotspotTexture(type, light ? lightVariantColor(colour) : colour,
                                                     HotspotVariant::Light);
        }
        // Richness 0 gives a side of 0.22 R, 0.5 gives 0.28 R and 1 gives 0.34 R.
        const float side = radius * static_cast<float>(0.22 + 0.12 * richness);
        const float opacityDark = static_cast<float>(0.65 + 0.25 * richness);
        const float opacityLight = static_cast<float>(0.86 + 0.14 * richness);

        for (int i = 0; i < perResource; ++i, ++k) {
            // Equal steps in the cosine give equal areas of the sphere, so badges do not crowd at
            // the poles. With a total of 4, k = 0 gives acos(0.75), about 0.72, and k = 3 gives
            // acos(-0.75), about 2.42. The added half keeps both ends off the poles.
            const double phi = std::acos(1.0 - 2.0 * (k + 0.5) / total);
            // Drawn even for an entry without a type, so the others keep their places.
            const double theta = goldenAngle * k + 0.15 * random.next();
            if (!drawn)
                continue;
            // A type seen for the first time starts at 0. The count goes on across entries, so two
            // entries of one type with two badges each get indices 0 to 3.
            const int index = nextIndex[type]++;
            // Without a planet id there is no key: the badge shows but no
            // building can take it.
            const QString key =
                planetId ? *planetId + u':' + type + u':' + QString::number(index) : QString();

            auto material = std::make_shared<engine::SpriteMaterial>();
            material->map = light ? lightImage.texture : darkImage.texture;
            material->color = engine::Color(1.0f, 1.0f, 1.0f);
            material->transparent = true;
            material->depthTest = true;
            // The badge is hidden behind nearer objects but leaves no depth of its own, so its
            // transparent corners cannot cut holes into sprites drawn after it.
            material->depthWrite = false;
            material->opacity = light ? opacityLight : opacityDark;
            material->blending = light ? engine::Blending::Normal : engine::Blending::Additive;

            auto sprite = std::make_shared<engine::Sprite>(material);
            sprite->name = "resourceHotspot";
            // Raised 4 % above the ground, so that the planet's surface does not cut through the
            // middle of the badge.
            sprite->position = surfacePoint(centre, 1.04f * radius, phi, theta);
            sprite->scale = engine::vec3(side, side, 1.0f);
            sprite->setTag("resourceType", type.toStdString());
            sprite->setTag("hotspotKey", key.toStdString());
            scene.add(sprite);

            const engine::vec3 outward = sprite->position - centre;
            const float length = glm::length(outward);
            HotspotState state;
            state.sprite = sprite;
            state.material = material;
            state.resourceType = type;
            state.key = key;
            // With a radius of zero the sprite sits on the centre and has no direction; +Y stands
            // in to avoid a division by zero.
            state.normal = length > 0.0f ? outward / length : engine::vec3(0.0f, 1.0f, 0.0f);
            state.baseScale = side;
            state.baseOpacityDark = opacityDark;
            state.baseOpacityLight = opacityLight;
            state.darkTex = darkImage.texture;
            state.lightTex = lightImage.texture;
            state.planetLuma = luma;
            // The sprite and its state are appended together, which keeps the two lists in the
            // same order for the badges added here.
            objects.resourceHotspots.push_back(sprite);
            objects.hotspotStates.push_back(std::move(state));
        }
    }
}

// ---- Consumption ------------------------------------------------------------

std::optional<QString> nearestMetalOreHotspot(const engine::vec3& centre, const Facility& facility,
                                              const std::vector<HotspotState>& hotspotStates)
{
    if (!facility.facilityType || *facility.facilityType != miningBuilding)
        return std::nullopt;
    if (!facility.phi || !facility.theta || !std::isfinite(*facility.phi) || !std::isfinite(*facility.theta))
        return std::nullopt;
    const double phi = *facility.phi;
    // fmod keeps the sign of its input, so negative angles are lifted by one turn: -π/2 becomes
    // 3π/2.
    double theta = std::fmod(*facility.theta, 2.0 * pi);
    if (theta < 0.0)
        theta += 2.0 * pi;

    // Points into the caller's vector, which is not changed during the search. The choice rests on
    // the angles alone, so the same building and badges give the same key again.
    const HotspotState* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const HotspotState& state : hotspotStates) {
        if (state.key.isEmpty() || state.resourceType != metalOreType || !state.sprite)
            continue;
        const SurfaceAngles spot = surfaceAngles(centre, state.sprite->position);
        // Takes the short way round the circle. Angles of 0.1 and 6.2 differ by 6.1, which becomes
        // about 0.18. This needs both angles to lie within the same single turn.
        double dTheta = std::abs(theta - spot.theta);
        if (dTheta > pi)
            dTheta = 2.0 * pi - dTheta;
        // Treats the two angles as flat coordinates, so a gap in theta weighs the same at any phi.
        // It is a ranking value, not a length on the ground.
        const double distance = std::hypot(phi - spot.phi, dTheta);
        if (distance < best) { // strict: the earlier hotspot wins a tie
            best = distance;
            nearest = &state;
        }
    }
    if (!nearest)
        return std::nullopt;
    return nearest->key;
}

void consumeHotspots(const engine::vec3& centre, const QList<Facility>& facilities, SurfaceObjects& objects,
                     SurfaceState& surface)
{
    for (const Facility& facility : facilities) {
        const std::optional<QString> key = nearestMetalOreHotspot(centre, facility, objects.hotspotStates);
        if (!key)
            continue;
        // The stored key is what keeps the badge hidden: updateHotspotShading sets opacities anew
        // and would bring it back if the key were missing. The key is stored even when the
        // facility has no id, in which case just the link from building to badge is left out.
        surface.consumedHotspotKeys.insert(*key);
        if (facility.id)
            surface.facilityToHotspotKey.insert(*facility.id, *key);
        for (HotspotState& state : objects.hotspotStates) {
            // Hides the badge at once, without waiting for the next shading pass.
            if (state.key == *key && state.material)
                state.material->opacity = 0.0f;
        }
    }
}

// ---- Per-frame shading ------------------------------------------------------

int updateHotspotShading(const world::PlanetObject* planet, const std::optional<engine::vec3>& starPosition,
                         SurfaceObjects& objects, const SurfaceState& surface)
{
    // Without a planet or a star position the badges keep the look they had.
    if (!planet || !starPosition || objects.hotspotStates.empty())
        return 0;
    const engine::vec3 toStar = *starPosition - planet->worldPos;
    const float distance = glm::length(toStar);
    // A planet sitting on the star has no lit side: every spot counts as night.
    const engine::vec3 starward =
        distance > 0.0f && std::isfinite(distance) ? toStar / distance : engine::vec3(0.0f);
    const bool miningTool = surface.selectedTool && *surface.selectedTool == miningBuilding;
    static const engine::Color veryLightTint = engine::Color::fromHex(0x1B335C);
    constexpr engine::Color white{1.0f, 1.0f, 1.0f};

    int changed = 0;
    for (HotspotState& state : objects.hotspotStates) {
        engine::SpriteMaterial* material = state.material.get();
        if (!material || !state.sprite)
            continue;
        // This check must come before the tool check, or a consumed badge of another type would
        // show faintly at 0.06 while the mining tool is selected.
        if (!state.key.isEmpty() && surface.consumedHotspotKeys.contains(state.key)) {
            material->opacity = 0.0f;
            continue;
        }
        // While the mining tool is selected, other resources fade almost out so that the metal ore
        // stands out. Their size, tint and image keep their last values until the tool is put
        // away.
        if (miningTool && state.resourceType != metalOreType) {
            material->opacity = 0.06f;
            continue;
        }
        // 1 where the star stands overhead, falling to 0 at the edge of the night side and staying
        // 0 beyond it.
        const double facing = std::max(0.0, static_cast<double>(glm::dot(state.normal, starward)));
        // Mixes the planet's own brightness with the star's light. A luma of 0.5 gives 0.71 under
        // the star, which is light, and 0.29 at night, which is dark. A luma of 0.9 under the star
        // gives 0.94, which is very light.
        const double brightness = 0.58 * state.planetLuma + 0.42 * facing;
        const bool light = brightness >= 0.56;
        const bool veryLight = brightness >= 0.78;
        const double base = light ? state.baseOpacityLight : state.baseOpacityDark;
        // Away from the star the opacity rises by up to 48 %: a dark base of 0.65 stays 0.65 in
        // full light and reaches about 0.96 at night. Very light spots get at least 0.92, and both
        // cases stop at 1.
        const double opacity = veryLight
                                   ? std::min(1.0, std::max(0.92, 1.08 * base))
                                   : std::min(1.0, std::max(0.55, base * (1.0 + 0.48 * (1.0 - facing))));
        material->opacity = static_cast<float>(opacity);
        // Grows by up to 9 % on the night side. It starts from the stored base and not the current
        // scale, so the growth does not build up from frame to frame.
        const float side = state.baseScale * static_cast<float>(1.0 + 0.09 * (1.0 - facing));
        state.sprite->scale = engine::vec3(side, side, 1.0f);
        material->color = veryLight ? veryLightTint : white;

        // A bright spot on a bright planet shows the dark badge, tinted, so
        // that it does not vanish into the ground.
        const engine::TexturePtr& image = veryLight ? state.darkTex : light ? state.lightTex : state.darkTex;
        // `light` also holds for a very light spot, so the dark badge is then blended normally;
        // added light would hardly show on bright ground.
        const engine::Blending blending = light ? engine::Blending::Normal : engine::Blending::Additive;
        // The result counts badges whose image or blending switched in this pass. Changes of
        // opacity, size or tint are applied above but not counted.
        if (material->map != image || material->blending != blending) {
            material->map = image;
            material->blending = blending;
            ++changed;
        }
    }
    return changed;
}

} // namespace velmora::surface
