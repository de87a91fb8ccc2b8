/*
 * Clones lights by passing some fields to the constructor and assigning the rest after
 * copyCommonFrom; a field added to a light must be copied here too, or clones keep its default.
 */
#include "engine/light.h"

namespace velmora::engine {

ObjectPtr AmbientLight::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<AmbientLight>(color, intensity);
    copy->copyCommonFrom(*this);
    return copy;
}

ObjectPtr DirectionalLight::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<DirectionalLight>(color, intensity);
    copy->copyCommonFrom(*this);
    // A world position, so the copy aims at the same point.
    copy->target = target;
    return copy;
}

ObjectPtr PointLight::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<PointLight>(color, intensity, range, decay);
    copy->copyCommonFrom(*this);
    copy->shadowMapSize = shadowMapSize;
    copy->shadowBias = shadowBias;
    copy->shadowNear = shadowNear;
    copy->shadowFar = shadowFar;
    return copy;
}

} // namespace velmora::engine
