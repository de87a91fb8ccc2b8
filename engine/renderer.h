#pragma once

#include "engine/camera.h"
#include "engine/color.h"
#include "engine/object3d.h"
#include "engine/render_list.h"

namespace velmora::engine {

// Counters of the last frame, for tests and the frame-time harness.
struct RenderStats
{
    int drawCalls = 0;
    int triangles = 0;
    int points = 0;
    int lines = 0;
    int shadowPasses = 0;
    int shadowDraws = 0; // caster draws over all cube faces
    int shadowReuses = 0; // shadow cubes kept from an earlier frame (nothing in them changed)
};

// Frame-wide output settings.
struct RenderSettings
{
    Color clearColor{0.0f, 0.0f, 0.0f}; // linear
    float clearAlpha = 1.0f;
    float exposure = 1.0f;
    bool toneMapping = true; // fitted ACES filmic after exposure
    bool shadows = false;    // point-light cube shadows
    bool autoClear = true;   // render() clears colour and depth first
    bool sortObjects = true;
    float pixelRatio = 1.0f; // scales sizes given in pixels (unattenuated points)
};

// A backend that draws scenes. The GL backend draws; the null backend only
// walks the scene, so scene logic can be exercised without a GPU.
class Renderer
{
public:
    virtual ~Renderer() = default;

    RenderSettings settings;

    // Drawing-buffer size in pixels (already multiplied by the pixel ratio).
    virtual void setSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Clears the current target.
    virtual void clear(bool color = true, bool depth = true) = 0;
    // Draws a scene seen by a camera into the current target.
    virtual void render(Object3D& scene, PerspectiveCamera& camera) = 0;

    const RenderStats& stats() const { return m_stats; }
    // The sorted list of the last render() call.
    const RenderList& lastList() const { return m_list; }

protected:
    int m_width = 1;
    int m_height = 1;
    RenderStats m_stats;
    RenderList m_list;
};

// Walks and sorts like a real backend and counts what it would draw.
class NullRenderer : public Renderer
{
public:
    void clear(bool, bool) override {}
    void render(Object3D& scene, PerspectiveCamera& camera) override;
};

} // namespace velmora::engine
