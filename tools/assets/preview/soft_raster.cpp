/*
 * Draws models and planet textures into images on the CPU, without a graphics device. For models,
 * the camera basis turns world positions into screen x, y and a depth that grows toward the
 * viewer; triangles then fill a depth and a colour buffer, and the finished colours are encoded,
 * shrunk and given an axis marker. Model colours stay linear until that encoding step. The planet
 * path is separate: it works backwards from each output pixel to a point on the sphere and reads
 * the texture there.
 */
#include "soft_raster.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::assets {

namespace {

constexpr float pi = 3.14159265358979f;

struct Vec
{
    float x = 0;
    float y = 0;
    float z = 0;
};

Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float dotv(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec crossv(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Zero-length input gives +Z instead of a division by zero.
Vec norm(Vec v)
{
    const float l = std::sqrt(dotv(v, v));
    return l > 0 ? v * (1 / l) : Vec{0, 0, 1};
}
Vec toVec(GlbVec3 v)
{
    return {v.x, v.y, v.z};
}

// Standard sRGB encoding with its linear part near black. Light sums above 1 are clamped first, so
// they saturate; 0.18 becomes about 0.46, or 118 of 255.
float linearToSrgb(float c)
{
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// Camera basis for an orthographic view.
struct Camera
{
    Vec right;
    Vec up;
    Vec toViewer;
};

Camera makeCamera(PreviewView view)
{
    const float az = view.azimuthDeg * pi / 180;
    const float el = view.elevationDeg * pi / 180;
    Camera c;
    c.toViewer = {std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
    // Near the vertical (above about 82 degrees) +Y is almost parallel to the view direction and
    // the cross product would nearly vanish. Using -Z there puts +X on the right and -Z at the top
    // of a view from above at azimuth 0.
    const Vec worldUp = std::abs(c.toViewer.y) > 0.99f ? Vec{0, 0, -1} : Vec{0, 1, 0};
    c.right = norm(crossv(worldUp, c.toViewer));
    c.up = crossv(c.toViewer, c.right);
    return c;
}

} // namespace

QImage renderModels(const std::vector<const GlbFile*>& models, PreviewView view, int size,
                    const std::vector<bool>& unlit)
{
    const int ss = 2;
    const int n = size * ss;
    const Camera cam = makeCamera(view);

    // Fit the projected bounds into the image with a margin.
    float minX = std::numeric_limits<float>::max();
    float maxX = -minX;
    float minY = minX;
    float maxY = -minX;
    Vec centre{0, 0, 0};
    {
        GlbBox box;
        for (const GlbFile* m : models) {
            box.include(m->bounds());
        }
        centre = toVec(box.centre());
        // The box supplies just the centre; the extent on screen depends on the camera, so it is
        // measured from each projected vertex.
        for (const GlbFile* m : models) {
            for (const GlbPrimitive& p : m->primitives) {
                for (const GlbVec3& v : p.positions) {
                    const Vec d = toVec(v) - centre;
                    minX = std::min(minX, dotv(d, cam.right));
                    maxX = std::max(maxX, dotv(d, cam.right));
                    minY = std::min(minY, dotv(d, cam.up));
                    maxY = std::max(maxY, dotv(d, cam.up));
                }
            }
        }
    }
    // The lower limit keeps the scale finite for a model with no extent. The longer side fills 86
    // percent of the image: with n = 840 and an extent of 5.4 it spans about 722 samples.
    const float extent = std::max({maxX - minX, maxY - minY, 1e-3f});
    const float scale = n * 0.86f / extent;
    const float offX = n / 2.0f - scale * (minX + maxX) / 2;
    // Screen y grows downward, so the up coordinate is subtracted later and the sign here is the
    // reverse of the one in offX.
    const float offY = n / 2.0f + scale * (minY + maxY) / 2;

    std::vector<float> depth(static_cast<std::size_t>(n) * n, -std::numeric_limits<float>::max());
    std::vector<Vec> color(depth.size(), Vec{0.035f, 0.045f, 0.09f});
    const Vec key = norm(Vec{0.5f, 0.8f, 0.6f});
    const Vec fill = norm(Vec{-0.7f, 0.2f, -0.4f});

    for (std::size_t mi = 0; mi < models.size(); ++mi) {
        const GlbFile* m = models[mi];
        const bool flat = mi < unlit.size() && unlit[mi];
        for (const GlbPrimitive& prim : m->primitives) {
            GlbMaterialInfo mat;
            if (prim.material >= 0 && prim.material < static_cast<int>(m->materials.size())) {
                mat = m->materials[prim.material];
            }
            const Vec base{mat.baseColor[0], mat.baseColor[1], mat.baseColor[2]};
            const Vec emissive{mat.emissive[0], mat.emissive[1], mat.emissive[2]};
            for (std::size_t t = 0; t + 2 < prim.indices.size(); t += 3) {
                Vec sp[3];
                Vec nrm[3];
                Vec tint[3];
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t idx = prim.indices[t + k];
                    tint[k] = idx < prim.colors.size() ? toVec(prim.colors[idx]) : Vec{1, 1, 1};
                    const Vec d = toVec(prim.positions[idx]) - centre;
                    sp[k] = {offX + scale * dotv(d, cam.right), offY - scale * dotv(d, cam.up),
                             dotv(d, cam.toViewer)};
                    nrm[k] = idx < prim.normals.size() ? toVec(prim.normals[idx]) : Vec{0, 1, 0};
                }
                // Twice the signed area. Dividing the weights by it makes them positive inside for
                // either winding, so back faces are drawn too; edge-on triangles are dropped
                // before the division.
                const float area =
                    (sp[1].x - sp[0].x) * (sp[2].y - sp[0].y) - (sp[2].x - sp[0].x) * (sp[1].y - sp[0].y);
                if (std::abs(area) < 1e-6f) {
                    continue;
                }
                const int x0 =
                    std::max(0, static_cast<int>(std::floor(std::min({sp[0].x, sp[1].x, sp[2].x}))));
                const int x1 =
                    std::min(n - 1, static_cast<int>(std::ceil(std::max({sp[0].x, sp[1].x, sp[2].x}))));
                const int y0 =
                    std::max(0, static_cast<int>(std::floor(std::min({sp[0].y, sp[1].y, sp[2].y}))));
                const int y1 =
                    std::min(n - 1, static_cast<int>(std::ceil(std::max({sp[0].y, sp[1].y, sp[2].y}))));
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x) {
                        const float px = x + 0.5f;
                        const float py = y + 0.5f;
                        // Weights of the pixel centre against the three corners. For corners (0,
                        // 0), (4, 0), (0, 4) and pixel (1, 0), the centre (1.5, 0.5) gives 0.5,
                        // 0.375 and 0.125.
                        const float w0 =
                            ((sp[1].x - px) * (sp[2].y - py) - (sp[2].x - px) * (sp[1].y - py)) / area;
                        const float w1 =
                            ((sp[2].x - px) * (sp[0].y - py) - (sp[0].x - px) * (sp[2].y - py)) / area;
                        const float w2 = 1 - w0 - w1;
                        if (w0 < 0 || w1 < 0 || w2 < 0) {
                            continue;
                        }
                        // With an orthographic camera depth is linear across the screen, so no
                        // perspective correction is needed.
                        const float z = w0 * sp[0].z + w1 * sp[1].z + w2 * sp[2].z;
                        const std::size_t i = static_cast<std::size_t>(y) * n + x;
                        // Larger is nearer. At equal depth the triangle drawn first stays, so the
                        // order of models decides coplanar surfaces.
                        if (z <= depth[i]) {
                            continue;
                        }
                        depth[i] = z;
                        if (flat) {
                            const Vec vc = tint[0] * w0 + tint[1] * w1 + tint[2] * w2;
                            color[i] = {base.x * vc.x, base.y * vc.y, base.z * vc.z};
                            continue;
                        }
                        // Blending shortens the normals between corners, so the length is restored
                        // before lighting.
                        Vec nn = norm(nrm[0] * w0 + nrm[1] * w1 + nrm[2] * w2);
                        if (dotv(nn, cam.toViewer) < 0) {
                            nn = nn * -1; // back faces of thin parts
                        }
                        // A normal facing the key light sums to 1.03, one turned away from both
                        // lights keeps 0.18. Emissive is added outside this factor and so shows in
                        // shadow too.
                        const float light = 0.18f + 0.85f * std::max(0.0f, dotv(nn, key)) +
                                            0.3f * std::max(0.0f, dotv(nn, fill));
                        color[i] = base * light + emissive;
                    }
                }
            }
        }
    }

    QImage big(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y) {
        auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
        for (int x = 0; x < n; ++x) {
            const Vec c = color[static_cast<std::size_t>(y) * n + x];
            const auto to8 = [](float v) { return static_cast<int>(std::lround(linearToSrgb(v) * 255)); };
            line[x] = qRgb(to8(c.x), to8(c.y), to8(c.z));
        }
    }
    QImage image = big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Axis marker.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF origin(34, size - 34);
    const struct
    {
        Vec axis;
        QColor color;
        const char* label;
    } axes[3] = {{{1, 0, 0}, QColor(255, 80, 80), "X"},
                 {{0, 1, 0}, QColor(90, 230, 90), "Y"},
                 {{0, 0, 1}, QColor(90, 150, 255), "Z"}};
    for (const auto& a : axes) {
        // The y component is negated for screen space. An axis pointing at the viewer shrinks to a
        // dot at the origin.
        const QPointF tip = origin + QPointF(dotv(a.axis, cam.right), -dotv(a.axis, cam.up)) * 24;
        painter.setPen(QPen(a.color, 2.5));
        painter.drawLine(origin, tip);
        painter.drawText(tip + QPointF(-4, 4) + (tip - origin) * 0.35, QString::fromLatin1(a.label));
    }
    return image;
}

// For a size of 192 the shrunk map is 576 pixels wide, against a sphere circumference of about
// 555.
QImage renderPlanet(const QImage& texture, int size)
{
    // Sampled without filtering, so shrink first to about the sphere's pixel density.
    const QImage tex = texture.convertToFormat(QImage::Format_RGB32)
                           .scaled(size * 3, size * 3 / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(qRgb(9, 11, 23));
    const Vec light = norm(Vec{-0.5f, 0.4f, 0.8f});
    const float r = size * 0.46f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float sx = (x + 0.5f - size / 2.0f) / r;
            const float sy = -(y + 0.5f - size / 2.0f) / r;
            const float d2 = sx * sx + sy * sy;
            // Pixels outside the disc keep the background, and the square root below never sees a
            // negative value.
            if (d2 > 1) {
                continue;
            }
            const Vec nrm{sx, sy, std::sqrt(1 - d2)};
            // World point: the point facing the viewer is longitude 0, the seam.
            const float lon = std::atan2(nrm.x, nrm.z);
            const float lat = std::asin(std::clamp(nrm.y, -1.0f, 1.0f));
            float u = lon / (2 * pi);
            // Brings negative longitudes into 0 to 1: a quarter turn to the left gives -0.25,
            // which becomes 0.75. The left half thus reads the end of the map and the right half
            // its start.
            u -= std::floor(u);
            const float v = 0.5f - lat / pi;
            // The clamp catches a product that reaches the full width or height, as v = 1 at the
            // south pole would.
            const int tx = std::clamp(static_cast<int>(u * tex.width()), 0, tex.width() - 1);
            const int ty = std::clamp(static_cast<int>(v * tex.height()), 0, tex.height() - 1);
            const QRgb c = tex.pixel(tx, ty);
            const float shade = 0.25f + 0.85f * std::max(0.0f, dotv(nrm, light));
            const auto ch = [shade](int value) {
                return std::clamp(static_cast<int>(value * shade), 0, 255);
            };
            image.setPixel(x, y, qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c))));
        }
    }
    return image;
}

} // namespace velmora::assets
