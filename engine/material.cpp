/*
 * Gives materials their identity: both constructors draw from one atomic counter, so a copy keeps
 * its source's look but gets a fresh id.
 */
#include "engine/material.h"

#include <atomic>

namespace velmora::engine {

namespace {
std::atomic<std::uint64_t> nextMaterialId{1};
}

Material::Material(MaterialKind kind) : m_kind(kind), m_id(nextMaterialId++)
{}

// Fields are listed by hand because m_id must differ; a new shared field has to be added here or
// clones lose it.
Material::Material(const Material& other)
    : name(other.name), color(other.color), map(other.map), opacity(other.opacity),
      transparent(other.transparent), depthTest(other.depthTest), depthWrite(other.depthWrite),
      side(other.side), blending(other.blending), alphaTest(other.alphaTest),
      vertexColors(other.vertexColors), toneMapped(other.toneMapped), visible(other.visible),
      m_kind(other.m_kind), m_id(nextMaterialId++)
{}

} // namespace velmora::engine
