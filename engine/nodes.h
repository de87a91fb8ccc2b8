#pragma once

#include "engine/geometry.h"
#include "engine/material.h"
#include "engine/object3d.h"

#include <vector>

namespace velmora::engine {

// Triangles of a geometry drawn with one material per geometry group.
class Mesh : public Object3D
{
public:
    Mesh() : Object3D(ObjectKind::Mesh) {}
    Mesh(GeometryPtr geometry, MaterialPtr material);

    GeometryPtr geometry;
    std::vector<MaterialPtr> materials; // indexed by GeometryGroup::materialIndex

    // The first material, or null.
    Material* material() const { return materials.empty() ? nullptr : materials.front().get(); }
    void setMaterial(MaterialPtr material) { materials = {std::move(material)}; }

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// One square point per vertex.
class Points : public Object3D
{
public:
    Points() : Object3D(ObjectKind::Points) {}
    Points(GeometryPtr geometry, std::shared_ptr<PointsMaterial> material);

    GeometryPtr geometry;
    MaterialPtr material;

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// Lines through the vertices: a strip, separate segments (pairs) or a loop.
class Line : public Object3D
{
public:
    enum class Mode { Strip, Segments, Loop };

    Line() : Object3D(ObjectKind::Line) {}
    Line(GeometryPtr geometry, MaterialPtr material, Mode mode = Mode::Strip);

    GeometryPtr geometry;
    MaterialPtr material;
    Mode mode = Mode::Strip;

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// Camera-facing quad centred on the node; scale.x/y is its world size.
class Sprite : public Object3D
{
public:
    Sprite() : Object3D(ObjectKind::Sprite) {}
    explicit Sprite(std::shared_ptr<SpriteMaterial> material);

    MaterialPtr material;
    vec2 center{0.5f, 0.5f}; // anchor within the quad

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

} // namespace velmora::engine

namespace velmora::engine {

// World-space box around every mesh, point set and line under root
// (world matrices are brought up to date first); empty when there are none.
Box3 subtreeBounds(Object3D& root);

} // namespace velmora::engine
