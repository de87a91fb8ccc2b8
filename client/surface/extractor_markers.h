#pragma once

#include "calibration.h"
#include "engine/nodes.h"
#include "planet_looks.h"
#include "protocol_records.h"
#include "surface_objects.h"

#include <functional>
#include <optional>

namespace velmora::surface {

// Uniform numbers in [0, 1) for the lightning's shapes (tests seed their own).
using RandomSource = std::function<double()>;

// The halo image, made once and shared by every halo: a white radial glow.
engine::TexturePtr haloTexture();

// A glow sprite for one lamp: at the middle of the lamp's geometry (the lamp
// pieces keep their vertices in the shared authored frame, so the mesh origin
// lies far from the lamp), four times its bounding radius across.
std::shared_ptr<engine::Sprite> makeLampHalo(const engine::Mesh& lamp);

// Three line strips of nine points at the origin, invisible until they flicker.
std::vector<std::shared_ptr<engine::Line>> makeLightningArcs(float arcRadius);

// A new random arc: rising 27° to 90°, 0.3 to 0.7 ρ long, jittered between its ends.
void reshapeLightningArc(engine::Line& line, const RandomSource& random);

// The radius of the sphere about the geometry's box centre that holds all its
// vertices, and that centre; none without vertices.
std::optional<std::pair<engine::vec3, float>> geometrySphere(const engine::Geometry& geometry);

// The extractor marker of a mining building: a copy of `extractor` sharing
// its geometry and lamp materials, scaled, raised, turned outward and by the
// tuning, facing its route partner, with its own grey platform materials,
// lamp halos and a lightning group at the antenna tip. Fills `parts`.
engine::ObjectPtr buildExtractorMarker(const world::PlanetObject& planet, const Facility& facility,
                                       const engine::Object3D& extractor,
                                       const CalibrationRecords& calibration,
                                       const std::optional<engine::vec3>& partner, MarkerParts& parts);

// The lamps' pulse and the lightning's flicker, shared by every extractor.
class LampAnimator
{
public:
    explicit LampAnimator(RandomSource random = {});

    // One frame at `elapsed` seconds of the frame clock.
    void animateExtractorLamps(double elapsed, SurfaceObjects& objects);

private:
    RandomSource m_random;
    double m_lastTickMs = 0.0; // one flicker clock for every building
};

} // namespace velmora::surface
