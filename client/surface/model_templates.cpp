#include "model_templates.h"

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/nodes.h"

namespace velmora::surface {

engine::ObjectPtr makeStandInExtractor()
{
    auto material = std::make_shared<engine::BasicMaterial>();
    material->color = engine::Color::fromHex(0x8C8C8C);
    auto body = std::make_shared<engine::Mesh>(engine::makeBox(16.0f, 14.0f, 16.0f), material);
    auto group = std::make_shared<engine::Group>();
    group->add(body);
    return group;
}

engine::ObjectPtr ModelTemplates::cached(const QString& key) const
{
    return m_templates.value(key);
}

QFuture<engine::ObjectPtr> ModelTemplates::ensureSurfaceModelTemplate(const QString& key)
{
    if (!m_templates.contains(key) && key == u"extractor") {
        m_templates.insert(key, makeStandInExtractor());
    }
    return QtFuture::makeReadyFuture(m_templates.value(key));
}

} // namespace velmora::surface
