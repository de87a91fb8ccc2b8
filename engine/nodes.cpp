/*
 * Builds the drawable node types, copies them for Object3D::clone, and measures the world bounds
 * of a subtree. Each cloneNode makes an empty node of its own type, takes the common fields
 * through copyCommonFrom, then adds its own. The clone options decide whether geometry and
 * materials are shared or duplicated.
 */
#include "engine/nodes.h"

namespace velmora::engine {

namespace {

MaterialPtr maybeClone(const MaterialPtr& material, const CloneOptions& options)
{
    // A null material stays null, and without the option the copy points at the same material, so
    // later edits show on both nodes.
    return options.cloneMaterials && material ? material->clone() : material;
}

GeometryPtr maybeClone(const GeometryPtr& geometry, const CloneOptions& options)
{
    return options.cloneGeometry && geometry ? std::make_shared<Geometry>(*geometry) : geometry;
}

} // namespace

Mesh::Mesh(GeometryPtr geo, MaterialPtr mat) : Object3D(ObjectKind::Mesh), geometry(std::move(geo))
{
    // A null material leaves the list empty, which makes material() return null.
    if (mat)
        materials.push_back(std::move(mat));
}

ObjectPtr Mesh::cloneNode(const CloneOptions& options) const
{
    auto copy = std::make_shared<Mesh>();
    copy->copyCommonFrom(*this);
    copy->geometry = maybeClone(geometry, options);
    // Slots keep their order, so materialIndex still fits. With cloneMaterials, a material used in
    // two slots becomes two separate copies.
    for (const MaterialPtr& m : materials)
        copy->materials.push_back(maybeClone(m, options));
    return copy;
}

Points::Points(GeometryPtr geo, std::shared_ptr<PointsMaterial> mat)
    : Object3D(ObjectKind::Points), geometry(std::move(geo)), material(std::move(mat))
{}

ObjectPtr Points::cloneNode(const CloneOptions& options) const
{
    auto copy = std::make_shared<Points>();
    copy->copyCommonFrom(*this);
    copy->geometry = maybeClone(geometry, options);
    copy->material = maybeClone(material, options);
    return copy;
}

Line::Line(GeometryPtr geo, MaterialPtr mat, Mode m)
    : Object3D(ObjectKind::Line), geometry(std::move(geo)), material(std::move(mat)), mode(m)
{}

ObjectPtr Line::cloneNode(const CloneOptions& options) const
{
    auto copy = std::make_shared<Line>();
    copy->copyCommonFrom(*this);
    copy->geometry = maybeClone(geometry, options);
    copy->material = maybeClone(material, options);
    copy->mode = mode;
    return copy;
}

Sprite::Sprite(std::shared_ptr<SpriteMaterial> mat) : Object3D(ObjectKind::Sprite), material(std::move(mat))
{}

ObjectPtr Sprite::cloneNode(const CloneOptions& options) const
{
    auto copy = std::make_shared<Sprite>();
    copy->copyCommonFrom(*this);
    copy->material = maybeClone(material, options);
    copy->center = center;
    return copy;
}

} // namespace velmora::engine

namespace velmora::engine {

Box3 subtreeBounds(Object3D& root)
{
    // The traversal below reads cached world matrices, so ancestors and descendants are refreshed
    // first.
    root.updateWorldMatrix(true, true);
    Box3 box;
    // Hidden nodes are measured too, since traverse ignores visibility; sprites add nothing to the
    // box.
    root.traverse([&box](Object3D& o) {
        const Geometry* g = nullptr;
        if (o.kind() == ObjectKind::Mesh)
            g = static_cast<Mesh&>(o).geometry.get();
        else if (o.kind() == ObjectKind::Points)
            g = static_cast<Points&>(o).geometry.get();
        else if (o.kind() == ObjectKind::Line)
            g = static_cast<Line&>(o).geometry.get();
        // Transforms the corners of the local box, not the vertices, so a rotated object can get a
        // looser box than its shape needs.
        if (g)
            box.expand(g->boundingBox().transformed(o.worldMatrix()));
    });
    return box;
}

} // namespace velmora::engine
