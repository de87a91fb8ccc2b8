#pragma once

#include "engine/geometry_builders.h"
#include "engine/math.h"
#include "engine/nodes.h"
#include "engine/texture.h"
#include "protocol_records.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::world {

// Reads a resource ("/textures/planets/ice_1.jpg") from the executable's
// store; std::nullopt when there is none. Called from worker threads too, so
// it must not touch shared mutable state.
using ResourceOpener = std::function<std::optional<QByteArray>(const QString& path)>;

// The deterministic looks of a planet, from its name's first letter and its angle.
std::uint32_t planetSeed(const PlanetRecord& planet);
// Base radius of a size class; unknown sizes count as 1.2.
double planetBaseRadius(const QString& size);
// Radius in scene units: the base radius with a seeded ±25 % jitter.
double planetRadius(const PlanetRecord& planet);
// Resource path of the planet's surface image.
QString planetTexturePath(const PlanetRecord& planet);
// Fixed axial tilt about the sphere's own z axis, in radians.
double planetTilt(const PlanetRecord& planet);

// Atmosphere and glow of a biome (unknown biomes look barren).
struct BiomeLook
{
    std::uint32_t atmosphere; // 0xRRGGBB
    float atmosphereOpacity;
    std::optional<std::uint32_t> emissive; // 0xRRGGBB
    float roughness;
};
BiomeLook biomeLook(const QString& biome);

// Average luminance (Rec. 709 weights) of the image reduced to 48 × 24; 0.5
// for a null image.
double imageLuminance(const QImage& image);

// The shared planet images and their measured brightness. Images decode on
// worker threads and land in their textures on the UI thread. A texture first
// gets the image reduced to overviewImageWidth (what a planet of the overview
// shows); a planet drawn larger asks for more (requestDetail), up to the full
// image, so a system's worth of images stays small in memory.
class PlanetTextureCache : public QObject
{
    Q_OBJECT

public:
    explicit PlanetTextureCache(ResourceOpener opener, QObject* parent = nullptr);
    ~PlanetTextureCache() override;

    // Widest image a texture gets before a planet asks for more.
    static constexpr int overviewImageWidth = 512;
    static constexpr int maxImageWidth = 8192;

    // Loads inline instead of on a worker (golden renders and benchmarks).
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }

    // The cached texture of the planet's image, at once; its pixels arrive later.
    engine::TexturePtr loadPlanetTexture(const PlanetRecord& planet);
    engine::TexturePtr loadTexture(const QString& path);
    // Reloads the cached image at `path` at least `width` pixels wide (the
    // next power of two, at most the image's own size) unless it already is
    // or is on its way; nothing for a path that is not cached.
    void requestDetail(const QString& path, int width);
    // Width asked of the image at `path` so far (0: not cached).
    int requestedWidth(const QString& path) const { return m_requestedWidth.value(path); }
    // Forgets every cached image (textures already handed out keep theirs).
    void clearPlanetTextureCache();
    int cachedImageCount() const { return static_cast<int>(m_images.size()); }
    // Image loads still running.
    int pendingLoads() const { return m_pendingLoads; }

    // The average luminance of the image at `path`, measured once per run;
    // concurrent requests for one path share a single load. 0.5 on failure.
    QFuture<double> textureLuminance(const QString& path);

signals:
    // An image reached its texture (the view redraws).
    void textureArrived();

private:
    void startLoad(const engine::TexturePtr& texture, const QString& path, int maxWidth);
    void applyImage(const engine::TexturePtr& texture, const QString& path, const QImage& image);

    ResourceOpener m_opener;
    bool m_synchronous = false;
    int m_pendingLoads = 0;
    QHash<QString, engine::TexturePtr> m_images;
    QHash<QString, int> m_requestedWidth; // widest load started per path
    QHash<QString, double> m_luminance;
    QHash<QString, QFuture<double>> m_luminanceInProgress;
};

// What buildPlanet makes: the sphere and its shell, kept by the map.
struct PlanetObject
{
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::StandardMaterial> material;
    std::shared_ptr<engine::Mesh> atmoMesh;
    PlanetRecord planet;
    engine::vec3 worldPos{0.0f};
    float radius = 1.0f;
};

struct BuiltPlanet
{
    PlanetObject object;
    std::shared_ptr<engine::Mesh> ring; // gas planets and giants only
};

// Unit shapes every planet of one scene shares, scaled to each planet's radius,
// so that a system of thousands of planets still fits in memory. Spheres come
// in a few tessellations: `sphere` and `shell` are the finest, and a planet
// small on screen draws a coarser one that looks the same (see detailFor).
struct PlanetGeometries
{
    // Segments around and from pole to pole, coarsest first.
    static constexpr std::array<int, 5> sphereSegments{12, 16, 24, 32, 52};
    static constexpr int shellMaxSegments = 32;

    PlanetGeometries();

    // Index into sphereSegments of the coarsest tessellation whose facets
    // stay within half a pixel of the true outline of a sphere drawn
    // `radiusPx` pixels in radius (an n-gon misses a circle of radius r by
    // r(1 − cos(π/n)) ≈ π²r/2n²).
    static std::size_t detailFor(double radiusPx);

    std::array<engine::GeometryPtr, sphereSegments.size()> spheres;
    std::array<engine::GeometryPtr, sphereSegments.size()> shells;
    engine::GeometryPtr sphere; // the finest sphere, 52 × 52
    engine::GeometryPtr shell;  // the finest shell, 32 × 32
    engine::GeometryPtr ring = engine::makeRing(1.45f, 2.5f, 64);
};

// An empty planet image with the sampling every planet image has.
engine::TexturePtr makePlanetTexture();

// A small planet with an image, an atmosphere and a ring at the origin, in
// the looks every planet is drawn with: a renderer's warm-up sample.
void addPlanetSample(engine::Object3D& scene);

// Adds the planet's sphere, atmosphere shell and ring (if any) to `scene`.
BuiltPlanet buildPlanet(const PlanetRecord& planet, const engine::vec3& centre, engine::Object3D& scene,
                        PlanetTextureCache& textures, const PlanetGeometries& shapes);

} // namespace velmora::world
