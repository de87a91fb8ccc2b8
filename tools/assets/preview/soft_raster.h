#pragma once

#include "glb_reader.h"

#include <QImage>
#include <vector>

namespace velmora::assets {

// Where the preview camera looks from: degrees around +Y (0 looks from +Z
// toward −Z) and degrees above the horizon; orthographic.
struct PreviewView
{
    float azimuthDeg = 35;
    float elevationDeg = 25;
};

// Draws the given models (all in one frame) into a square image with a
// small software rasteriser: depth buffer, per-pixel normals, one key light,
// one fill light, emissive colours, 2× supersampling. An axis marker in the
// corner shows +X red, +Y green, +Z blue. Models flagged in `unlit` are
// drawn the way the game shows them unlit: base colour times vertex colour.
QImage renderModels(const std::vector<const GlbFile*>& models, PreviewView view, int size,
                    const std::vector<bool>& unlit = {});

// Draws an equirectangular texture on a lit sphere, turned so that the
// 0/2π seam faces the viewer.
QImage renderPlanet(const QImage& texture, int size);

} // namespace velmora::assets
