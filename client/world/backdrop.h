#pragma once

#include "engine/color.h"
#include "engine/math.h"
#include "engine/nodes.h"
#include "engine/object3d.h"

#include <QImage>
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::world {

// One painting step of a nebula image, with every random value already drawn.
struct NebulaBlob
{
    QColor color;
    double cx, cy, radius, radiusY, rotation, strength;
};
struct NebulaFilament
{
    QColor color;
    double x0, y0, x1, y1, cx, cy, strength, width;
};
struct NebulaImagePlan
{
    std::vector<NebulaBlob> blobs;
    std::vector<NebulaFilament> filaments;
    QColor glowColor; // the family's first colour
    double glowX, glowY, glowRadius;
};

// One nebula sprite: where it goes, its size and the image painted for it.
struct NebulaSprite
{
    engine::vec3 position;
    float width;
    float height;
    NebulaImagePlan image;
};

// Everything random about a system's sky, drawn in one fixed order from the
// system seed, so that every client shows the same sky.
struct BackdropPlan
{
    std::vector<engine::vec3> starPositions;
    std::vector<engine::Color> starColors;
    std::vector<engine::vec3> bandPositions;
    std::vector<engine::Color> bandColors;
    std::vector<NebulaSprite> nebulae;
};

// Nebula images are laid out on a square this many pixels a side.
inline constexpr int nebulaImageSize = 512;
// The sprites' textures hold them at this size: a nebula is all soft
// gradients, so a quarter of the resolution, magnified with linear filtering,
// looks the same (compared side by side at the overview) for a sixteenth of
// the memory and of the painting. The sky's 40-odd images take 3 MB.
inline constexpr int nebulaTextureSize = 128;

BackdropPlan planBackdrop(std::int64_t systemSeed);
// Paints one nebula image (ARGB32 premultiplied), `pixels` a side (the plan's
// coordinates are scaled to fit); pure, safe on any thread.
QImage paintNebula(const NebulaImagePlan& plan, int pixels = nebulaImageSize);

// One object of each look the backdrop draws (its point sets and a nebula
// sprite), small and at the origin: a renderer's warm-up sample.
void addBackdropSample(engine::Object3D& scene);

// The backdrop scene's content. The nebula images are painted on worker
// threads and reach their textures on the UI thread; until then the sprites
// draw nothing.
class Backdrop : public QObject
{
    Q_OBJECT

public:
    // Builds the point sets and the sprites into `scene`; with `synchronous`
    // the images are painted before returning (renders that must be complete).
    Backdrop(std::int64_t systemSeed, engine::Object3D& scene, bool synchronous, QObject* parent = nullptr);

    int nebulaCount() const { return static_cast<int>(m_sprites.size()); }
    bool imagesReady() const { return m_imagesReady; }

signals:
    // The painted images are in their textures.
    void imagesArrived();

private:
    void applyImages(const std::vector<QImage>& images);

    std::vector<std::shared_ptr<engine::Sprite>> m_sprites;
    bool m_imagesReady = false;
};

} // namespace velmora::world
