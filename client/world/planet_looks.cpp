/*
 * Turns a planet record into its look and its scene objects: a seed from name and angle drives
 * radius, image choice and tilt, while biome and size pick colours and the ring. buildPlanet joins
 * these into meshes that share unit shapes. The texture cache hands out an empty texture at once,
 * decodes on a worker and fills the texture later. Workers get copies of what they need, so the
 * cache's tables are touched only on the cache's own thread and need no lock.
 */
#include "planet_looks.h"

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "image_workers.h"
#include "logging.h"
#include "seeded_random.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <cmath>
#include <numbers>

namespace velmora::world {

namespace {

constexpr double twoTo32 = 4294967296.0;

// Seed offsets: each choice reads its own generator.
constexpr std::uint32_t tiltSeedOffset = 500;
constexpr std::uint32_t radiusSeedOffset = 8821;

// Entries of paths beyond count are null pointers, so an index must stay below count.
struct TextureRow
{
    const char* biome;
    std::array<const char*, 3> paths;
    int count;
};

// The barren row must stay last, because textureRow falls back to back(). Changing a row's count
// or order gives existing planets other images.
constexpr std::array<TextureRow, 6> textureRows{{
    {"ocean", {"/textures/planets/ocean_1.jpg"}, 1},
    {"desert", {"/textures/planets/desert_1.jpg", "/textures/planets/desert_2.jpg"}, 2},
    {"ice", {"/textures/planets/ice_1.jpg", "/textures/planets/ice_2.jpg", "/textures/planets/ice_3.jpg"}, 3},
    {"volcanic", {"/textures/planets/volcanic_1.jpg", "/textures/planets/volcanic_2.jpg"}, 2},
    {"gas", {"/textures/planets/gas_1.jpg", "/textures/planets/gas_2.jpg", "/textures/planets/gas_3.jpg"}, 3},
    {"barren", {"/textures/planets/barren_1.jpg", "/textures/planets/barren_2.jpg"}, 2},
}};

const TextureRow& textureRow(const QString& biome)
{
    for (const TextureRow& row : textureRows) {
        if (biome == QLatin1String(row.biome)) {
            return row;
        }
    }
    return textureRows.back(); // barren, also for terran and unknown biomes
}

// The image at `path` as RGBA, reduced to at most `maxWidth` pixels wide
// (0: full size). JPEG images reduce while decoding, which is much faster.
QImage decodeResource(const ResourceOpener& opener, const QString& path, int maxWidth = 0)
{
    if (!opener) {
        return {};
    }
    std::optional<QByteArray> bytes = opener(path);
    if (!bytes) {
        return {};
    }
    // QBuffer works on the byte array in place, so bytes must outlive the buffer and the reader.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header, before decoding. If the format can't tell, the size is
    // invalid, the test below fails and the image is read at full size.
    const QSize size = reader.size();
    if (maxWidth > 0 && size.width() > maxWidth && size.height() > 0) {
        // Keeps the aspect ratio: 2048 × 1024 with a maxWidth of 512 becomes 512 × 256. The lower
        // bound of 1 keeps a very flat image from getting height 0.
        reader.setScaledSize(QSize(maxWidth, std::max(1, size.height() * maxWidth / size.width())));
    }
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

std::uint32_t planetSeed(const PlanetRecord& planet)
{
    const QString name = planet.name.value_or(QString());
    // Unnamed planets all get seed 0, whatever their angle, and so share the same random values.
    if (name.isEmpty()) {
        return 0;
    }
    const double angle = planet.angle.value_or(0.0);
    // Halves round up (toward +infinity), as the seed has always been computed.
    const double milli = std::isfinite(angle) ? std::floor(angle * 1000.0 + 0.5) : 0.0;
    // Only the first UTF-16 unit of the name counts. "A" (65) at angle 1.5 gives 65 · 31 + 1500 =
    // 3515, and so does any other name starting with "A" at that angle.
    double sum = static_cast<double>(name.at(0).unicode()) * 31.0 + milli;
    sum = std::fmod(sum, twoTo32);
    // fmod keeps the sign, so a negative angle can leave a negative sum, and converting that to
    // unsigned is undefined. "A" at angle −3 gives 2015 − 3000 = −985, which wraps to 4294966311.
    if (sum < 0) {
        sum += twoTo32;
    }
    return static_cast<std::uint32_t>(sum);
}

double planetBaseRadius(const QString& size)
{
    if (size == QLatin1String("tiny")) {
        return 1.2;
    }
    if (size == QLatin1String("small")) {
        return 1.6;
    }
    if (size == QLatin1String("medium")) {
        return 2.0;
    }
    if (size == QLatin1String("large")) {
        return 2.6;
    }
    if (size == QLatin1String("giant")) {
        return 3.6;
    }
    return 1.2;
}

double planetRadius(const PlanetRecord& planet)
{
    // The sum is made in 64 bits, so a seed near 2^32 does not wrap round to a small one. With u =
    // 0.8 the factor is 1 + 0.3 · 0.5 = 1.15, and a medium planet gets radius 2.3.
    const double u = firstRandom(std::uint64_t{planetSeed(planet)} + radiusSeedOffset);
    return planetBaseRadius(planet.size.value_or(QString())) * (1.0 + (u - 0.5) * 0.5);
}

QString planetTexturePath(const PlanetRecord& planet)
{
    const TextureRow& row = textureRow(planet.biome.value_or(QString()));
    const double u = firstRandom(planetSeed(planet));
    // For ice, with 3 images, u = 0.7 gives floor(2.1) = 2, the last one. The upper bound keeps a
    // u of exactly 1 inside the row.
    const int index = std::min(static_cast<int>(std::floor(u * row.count)), row.count - 1);
    return QString::fromLatin1(row.paths.at(static_cast<std::size_t>(index)));
}

double planetTilt(const PlanetRecord& planet)
{
    // Maps u from 0 to 1 onto −0.25 to 0.25 radians; u = 0.9 gives 0.2.
    return (firstRandom(std::uint64_t{planetSeed(planet)} + tiltSeedOffset) - 0.5) * 0.5;
}

// The values are atmosphere colour, its opacity, emissive colour and roughness. Only volcanic has
// an emissive colour. Terran has its own look here, although textureRow gives it the barren
// images.
BiomeLook biomeLook(const QString& biome)
{
    if (biome == QLatin1String("terran")) {
        return {0x60AAFF, 0.18f, std::nullopt, 0.78f};
    }
    if (biome == QLatin1String("desert")) {
        return {0xFFB060, 0.12f, std::nullopt, 0.78f};
    }
    if (biome == QLatin1String("ice")) {
        return {0xCCE8FF, 0.24f, std::nullopt, 0.15f};
    }
    if (biome == QLatin1String("volcanic")) {
        return {0xFF4400, 0.17f, 0x250800u, 0.78f};
    }
    if (biome == QLatin1String("ocean")) {
        return {0x38BDF8, 0.2f, std::nullopt, 0.08f};
    }
    if (biome == QLatin1String("gas")) {
        return {0xC084FC, 0.15f, std::nullopt, 0.78f};
    }
    return {0x94A3B8, 0.06f, std::nullopt, 0.78f};
}

double imageLuminance(const QImage& image)
{
    if (image.isNull()) {
        return 0.5;
    }
    QImage small(48, 24, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and a source with transparency blends over them. Black
    // makes transparent areas count as dark.
    small.fill(Qt::black);
    {
        // The inner scope ends the painter, and so all painting, before the pixels are read.
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 48, 24), image);
    }
    double sum = 0.0;
    for (int y = 0; y < small.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            // The weights add up to 1, so the result lies between 0 (black) and 1 (white); pure
            // red gives 0.2126. Channel values are used as stored, without conversion to linear
            // light.
            sum += 0.2126 * qRed(line[x]) / 255.0 + 0.7152 * qGreen(line[x]) / 255.0 +
                   0.0722 * qBlue(line[x]) / 255.0;
        }
    }
    return sum / (48.0 * 24.0);
}

PlanetTextureCache::PlanetTextureCache(ResourceOpener opener, QObject* parent)
    : QObject(parent), m_opener(std::move(opener))
{}

PlanetTextureCache::~PlanetTextureCache() = default;

engine::TexturePtr PlanetTextureCache::loadPlanetTexture(const PlanetRecord& planet)
{
    return loadTexture(planetTexturePath(planet));
}

engine::TexturePtr PlanetTextureCache::loadTexture(const QString& path)
{
    if (const auto found = m_images.constFind(path); found != m_images.constEnd()) {
        return *found;
    }
    auto texture = makePlanetTexture();
    // Both tables are filled before the load starts: in synchronous mode textureArrived fires
    // inside startLoad, and a slot asking for this path again must find the entry.
    m_images.insert(path, texture);
    m_requestedWidth.insert(path, overviewImageWidth);
    startLoad(texture, path, overviewImageWidth);
    return texture;
}

void PlanetTextureCache::requestDetail(const QString& path, int width)
{
    const auto found = m_images.constFind(path);
    if (found == m_images.constEnd()) {
        return;
    }
    int wanted = overviewImageWidth;
    // Doubles from 512 up to the first width that is enough: 1300 gives 2048, 300 stays at 512,
    // and nothing goes beyond 8192.
    while (wanted < width && wanted < maxImageWidth) {
        wanted *= 2;
    }
    // A loaded image narrower than asked is the whole image already.
    const engine::TexturePtr& texture = *found;
    const int asked = m_requestedWidth.value(path);
    if (wanted <= asked || (texture->hasImage() && texture->width() < asked)) {
        return;
    }
    // Recorded before the image arrives, so repeated requests for the same width do not start
    // further loads.
    m_requestedWidth.insert(path, wanted);
    startLoad(texture, path, wanted);
}

void PlanetTextureCache::startLoad(const engine::TexturePtr& texture, const QString& path, int maxWidth)
{
    // Synchronous loads are not counted as pending, and their pixels are set before this returns.
    if (m_synchronous) {
        applyImage(texture, path, decodeResource(m_opener, path, maxWidth));
        return;
    }
    ++m_pendingLoads;
    // A weak pointer lets a texture that nobody uses any more be freed while its image still
    // decodes.
    std::weak_ptr<engine::Texture> weak = texture;
    // The worker captures copies and never the cache itself, so it may outlast the cache. The
    // continuation has the cache as its context: it runs on the cache's thread, and not at all
    // once the cache is destroyed.
    QtConcurrent::run(imageWorkers(), [opener = m_opener, path, maxWidth] {
        return decodeResource(opener, path, maxWidth);
    }).then(this, [this, weak, path](const QImage& image) {
        // Counted down before any early return, so failed and superseded loads also leave the
        // pending count.
        --m_pendingLoads;
        const engine::TexturePtr texture = weak.lock();
        // A smaller image must not replace a larger one that arrived first.
        if (texture && !image.isNull() && texture->width() > image.width()) {
            return;
        }
        // A texture whose planets are all gone needs no pixels; still log a failure.
        applyImage(texture, path, image);
    });
}

void PlanetTextureCache::applyImage(const engine::TexturePtr& texture, const QString& path,
                                    const QImage& image)
{
    // A failed load leaves the texture as it was, so an earlier, smaller image stays visible.
    if (image.isNull()) {
        qCCritical(lcQv).noquote() << "Failed to load planet texture:" << path;
        return;
    }
    if (texture) {
        // The Rgba8 layout relies on decodeResource having converted the image. The row length is
        // passed on rather than assumed to be width · 4.
        texture->setPixels(image.width(), image.height(), image.constBits(), engine::PixelLayout::Rgba8,
                           static_cast<int>(image.bytesPerLine()));
        emit textureArrived();
    }
}

void PlanetTextureCache::clearPlanetTextureCache()
{
    // Loads under way continue and still fill textures held elsewhere, but a later loadTexture
    // makes a new texture. Measured luminances are kept.
    m_images.clear();
    m_requestedWidth.clear();
}

QFuture<double> PlanetTextureCache::textureLuminance(const QString& path)
{
    // A request is answered from the finished measurements, then from one in progress, and only
    // then starts a load. That load decodes at full size, apart from the texture images.
    if (const auto known = m_luminance.constFind(path); known != m_luminance.constEnd()) {
        return QtFuture::makeReadyFuture(*known);
    }
    if (const auto running = m_luminanceInProgress.constFind(path);
        running != m_luminanceInProgress.constEnd()) {
        return *running;
    }
    // The table entry exists before the load starts: a load that finishes at
    // once may complete its continuation inside then().
    auto promise = std::make_shared<QPromise<double>>();
    // QPromise can't be copied, so a shared pointer carries it into the continuation and keeps it
    // alive until it finishes.
    QFuture<double> measurement = promise->future();
    promise->start();
    m_luminanceInProgress.insert(path, measurement);
    QtConcurrent::run(imageWorkers(), [opener = m_opener, path]() -> std::optional<double> {
        const QImage image = decodeResource(opener, path);
        if (image.isNull()) {
            return std::nullopt;
        }
        return imageLuminance(image);
    }).then(this, [this, path, promise](std::optional<double> value) {
        // Both tables are settled before finish() notifies those waiting, so a request made in
        // reaction finds the stored value or, after a failure, starts a new load.
        m_luminanceInProgress.remove(path);
        if (value) {
            m_luminance.insert(path, *value);
        }
        // Nothing stored on failure: a later request tries again.
        promise->addResult(value.value_or(0.5));
        promise->finish();
    });
    return measurement;
}

PlanetGeometries::PlanetGeometries()
{
    for (std::size_t i = 0; i < sphereSegments.size(); ++i) {
        const int n = sphereSegments[i];
        spheres[i] = engine::makeSphere(1.0f, n, n);
        const int shellSegments = std::min(n, shellMaxSegments);
        // Shells stop at 32 segments, so the 52-segment sphere shares the 32-segment shell instead
        // of building a duplicate. The test i > 0 guards the look back at the previous entry.
        shells[i] = i > 0 && sphereSegments[i - 1] >= shellMaxSegments
                        ? shells[i - 1]
                        : engine::makeSphere(1.1f, shellSegments, shellSegments);
    }
    sphere = spheres.back();
    shell = shells.back();
}

std::size_t PlanetGeometries::detailFor(double radiusPx)
{
    // Written as a negation so that NaN also ends up at the coarsest shape, along with zero and
    // negative radii.
    if (!(radiusPx > 0.0)) {
        return 0;
    }
    // Solving π²r/2n² ≤ 0.5 for n gives n ≥ π√r. A radius of 25 px needs 15.7 segments and gets
    // 16; 100 px needs 31.4 and gets 32. Beyond about 274 px even 52 is too few, and the finest is
    // returned anyway.
    const double needed = std::numbers::pi * std::sqrt(radiusPx);
    for (std::size_t i = 0; i < sphereSegments.size(); ++i) {
        // Taking the first match as the coarsest depends on sphereSegments being in ascending
        // order.
        if (sphereSegments[i] >= needed) {
            return i;
        }
    }
    return sphereSegments.size() - 1;
}

namespace {

std::shared_ptr<engine::StandardMaterial> planetMaterial(const BiomeLook& look, engine::TexturePtr map)
{
    using namespace engine;
    auto material = std::make_shared<StandardMaterial>();
    material->map = std::move(map);
    material->roughness = look.roughness;
    material->metalness = 0.0f;
    material->emissive = look.emissive ? Color::fromHex(*look.emissive) : Color(0.0f, 0.0f, 0.0f);
    material->emissiveIntensity = look.emissive ? 0.9f : 0.0f;
    return material;
}

// Only the back faces of the slightly larger shell are drawn, so the planet covers its middle and
// a glowing rim remains. Additive blending brightens what lies behind, and without depth writes
// the shell hides nothing drawn later.
std::shared_ptr<engine::BasicMaterial> atmosphereMaterial(const BiomeLook& look)
{
    using namespace engine;
    auto material = std::make_shared<BasicMaterial>();
    material->color = Color::fromHex(look.atmosphere);
    material->opacity = look.atmosphereOpacity;
    material->transparent = true;
    material->side = Side::Back;
    material->depthWrite = false;
    material->blending = Blending::Additive;
    return material;
}

// Drawn from both sides, since the camera may be above or below the ring. It takes the atmosphere
// colour but blends normally, so it tints what is behind it instead of brightening it.
std::shared_ptr<engine::BasicMaterial> planetRingMaterial(const BiomeLook& look)
{
    using namespace engine;
    auto material = std::make_shared<BasicMaterial>();
    material->color = Color::fromHex(look.atmosphere);
    material->opacity = 0.32f;
    material->transparent = true;
    material->side = Side::Double;
    material->depthWrite = false;
    material->blending = Blending::Normal;
    return material;
}

} // namespace

engine::TexturePtr makePlanetTexture()
{
    auto texture = std::make_shared<engine::Texture>();
    texture->colorSpace = engine::ColorSpace::Srgb;
    texture->anisotropy = 1.0f;
    // Repeating horizontally lets filtering run across the seam where the image's left and right
    // edges meet on the sphere.
    texture->wrapS = engine::Wrap::Repeat;
    // Saves memory once the image is uploaded; a larger version therefore comes from decoding the
    // resource again.
    texture->keepPixelsAfterUpload = false;
    return texture;
}

// Uses the same three material builders as buildPlanet. A new kind of material or texture setting
// there needs a counterpart here, or the warm-up misses it.
void addPlanetSample(engine::Object3D& scene)
{
    using namespace engine;
    const BiomeLook look = biomeLook(QStringLiteral("gas"));
    auto map = makePlanetTexture();
    // Twice as wide as high, both powers of two, as the planet images.
    const std::vector<std::uint8_t> pixels(8 * 4 * 4, 128);
    map->setPixels(8, 4, pixels.data());
    scene.add(std::make_shared<Mesh>(makeSphere(0.5f, 8, 6), planetMaterial(look, map)));
    scene.add(std::make_shared<Mesh>(makeSphere(0.6f, 8, 6), atmosphereMaterial(look)));
    scene.add(std::make_shared<Mesh>(makeRing(0.7f, 0.9f, 8), planetRingMaterial(look)));
}

BuiltPlanet buildPlanet(const PlanetRecord& planet, const engine::vec3& centre, engine::Object3D& scene,
                        PlanetTextureCache& textures, const PlanetGeometries& shapes)
{
    using namespace engine;
    const float radius = static_cast<float>(planetRadius(planet));
    const QString biome = planet.biome.value_or(QString());
    const BiomeLook look = biomeLook(biome);

    // The texture may still be empty here. The material shares it with the cache, so the pixels
    // show up later without any change to the mesh.
    auto material = planetMaterial(look, textures.loadPlanetTexture(planet));

    auto mesh = std::make_shared<Mesh>(shapes.sphere, material);
    mesh->position = centre;
    // The shapes are built around a unit sphere, so one scale fits them all: at radius 2 the shell
    // reaches 2.2 and the ring spans 2.9 to 5.
    mesh->scale = vec3(radius);
    mesh->castShadow = true;
    mesh->receiveShadow = false; // planets cast shadows only: no eclipses between them
    mesh->rotateOnAxis(vec3(0.0f, 0.0f, 1.0f), static_cast<float>(planetTilt(planet)));
    mesh->setTag("type", std::string("planet"));
    scene.add(mesh);

    auto atmo = std::make_shared<Mesh>(shapes.shell, atmosphereMaterial(look));
    atmo->position = centre;
    atmo->scale = vec3(radius);
    scene.add(atmo);

    BuiltPlanet built;
    // Either condition is enough, so a tiny gas planet has a ring too. Otherwise built.ring stays
    // null.
    if (biome == QLatin1String("gas") || planet.size.value_or(QString()) == QLatin1String("giant")) {
        built.ring = std::make_shared<Mesh>(shapes.ring, planetRingMaterial(look));
        built.ring->position = centre;
        built.ring->scale = vec3(radius);
        // Turns the ring by 0.42π, about 76 degrees, round the x axis. The angle is the same for
        // every ring; the planet's own tilt is not added.
        built.ring->rotateOnAxis(vec3(1.0f, 0.0f, 0.0f), 0.42f * 3.14159265358979f);
        scene.add(built.ring);
    }
    // The meshes are shared with the scene, and the material is kept so that the map can reach it
    // without going through the mesh.
    built.object = PlanetObject{mesh, material, atmo, planet, centre, radius};
    return built;
}

} // namespace velmora::world
