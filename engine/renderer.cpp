/*
 * Builds the same sorted list a drawing backend would use, then tallies its opaque and transparent
 * items into fresh per-frame counters without touching a GPU.
 */
#include "engine/renderer.h"

namespace velmora::engine {

void NullRenderer::render(Object3D& scene, PerspectiveCamera& camera)
{
    buildRenderList(scene, camera, m_list, settings.sortObjects);
    m_stats = RenderStats{};
    auto count = [this](const RenderItem& item) {
        ++m_stats.drawCalls;
        switch (item.object->kind()) {
        case ObjectKind::Mesh:
        case ObjectKind::Sprite:
            // A sprite's 6 elements count as 2 triangles; lines, below, count once per draw, not
            // per segment.
            m_stats.triangles += int(item.count / 3);
            break;
        case ObjectKind::Points:
            m_stats.points += int(item.count);
            break;
        default:
            ++m_stats.lines;
            break;
        }
    };
    for (const RenderItem& item : m_list.opaque)
        count(item);
    for (const RenderItem& item : m_list.transparent)
        count(item);
}

} // namespace velmora::engine
