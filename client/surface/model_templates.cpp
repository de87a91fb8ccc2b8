/*
 * Turns model files into templates ready to be cloned and keeps the usable ones by key. A request
 * looks first among the kept templates, then among the loads under way, and only then starts a new
 * load. The bytes are read on the calling thread and decoded on a worker; future watchers bring
 * the scene back to this object's thread, where it is cloned, adapted and centred before any
 * waiting caller sees it. The two hashes have no lock, so requests must come from that same
 * thread, and its event loop must run for a decoded load to finish.
 */
#include "model_templates.h"

#include "engine/geometry_builders.h"
#include "engine/gltf/gltf_loader.h"
#include "engine/material.h"
#include "logging.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace velmora::surface {

namespace {

QFuture<engine::ObjectPtr> ready(engine::ObjectPtr object)
{
    return QtFuture::makeReadyFuture(std::move(object));
}

// Empty for a key outside the catalog. `extractor` is one of those, as it has several files
// instead of one, so callers test for it separately.
QString catalogPath(const QString& key)
{
    for (const ModelFile& file : ModelCatalog) {
        if (key == file.key) {
            return QString(file.path);
        }
    }
    return {};
}

} // namespace

engine::ObjectPtr makeStandInExtractor()
{
    auto material = std::make_shared<engine::BasicMaterial>();
    material->color = engine::Color::fromHex(0x8C8C8C);
    auto body = std::make_shared<engine::Mesh>(engine::makeBox(16.0f, 14.0f, 16.0f), material);
    auto group = std::make_shared<engine::Group>();
    group->add(body);
    return group;
}

// Puts new materials in the mesh's slots instead of editing the old ones, so another mesh that
// holds the same material keeps its look. Empty slots stay empty.
void toUnlitMaterials(engine::Mesh& mesh)
{
    for (engine::MaterialPtr& material : mesh.materials) {
        if (!material) {
            continue;
        }
        auto unlit = std::make_shared<engine::BasicMaterial>();
        unlit->map = material->map;
        unlit->color = material->color;
        unlit->side = material->side;
        unlit->transparent = material->transparent;
        unlit->opacity = material->opacity;
        unlit->alphaTest = material->alphaTest;
        unlit->vertexColors = material->vertexColors;
        unlit->depthWrite = true;
        material = unlit;
    }
}

// Shading is multiplied into the colours, so a second call on the same object darkens it again:
// the set of geometries already done lasts for one call only. A geometry shared by several meshes
// is lit with the orientation of the first one met. `towardLight` may have any length except zero.
void bakeShading(engine::Object3D& object, engine::vec3 towardLight, float ambient)
{
    const engine::vec3 light = glm::normalize(towardLight);
    object.updateWorldMatrix(true, true);
    const engine::mat4 rootInverse = glm::inverse(object.worldMatrix());
    QSet<std::uint64_t> baked;
    object.traverse([&](engine::Object3D& node) {
        if (node.kind() != engine::ObjectKind::Mesh) {
            return;
        }
        auto& mesh = static_cast<engine::Mesh&>(node);
        if (!mesh.geometry || baked.contains(mesh.geometry->id())) {
            return;
        }
        baked.insert(mesh.geometry->id());
        engine::Geometry& geometry = *mesh.geometry;
        // The loop below reads one normal per position, so missing or mismatched normals are
        // rebuilt first.
        if (geometry.normals.size() != geometry.positions.size()) {
            geometry.computeVertexNormals();
        }
        // The inverse transpose keeps normals perpendicular to their surface under uneven scaling.
        // Going through the root's inverse expresses them in the frame of `towardLight`, wherever
        // the object stands in the world.
        const engine::mat3 toRoot =
            glm::transpose(glm::inverse(engine::mat3(rootInverse * node.worldMatrix())));
        // Without colours of its own the mesh starts white: its material's colour still applies.
        geometry.colors.resize(geometry.positions.size(), engine::vec4(1.0f));
        for (std::size_t i = 0; i < geometry.positions.size(); ++i) {
            const engine::vec3 n = toRoot * geometry.normals[i];
            const float length = glm::length(n);
            // A zero normal has no direction to compare and counts as fully lit, which also avoids
            // a division by zero.
            const float lit = length > 0.0f ? std::max(0.0f, glm::dot(n / length, light)) : 1.0f;
            // With an ambient of 0.55, a normal facing the light gives 1.0, one at 60° gives 0.55
            // + 0.45 × 0.5 = 0.775, and one turned away stays at 0.55.
            const float shade = ambient + (1.0f - ambient) * lit;
            engine::vec4& colour = geometry.colors[i];
            colour = engine::vec4(engine::vec3(colour) * shade, colour.a);
        }
        geometry.markChanged();
        for (const engine::MaterialPtr& material : mesh.materials) {
            if (material) {
                material->vertexColors = true;
            }
        }
    });
}

// Measures the box in the object's own frame, the one its children's positions are expressed in,
// so the centre can be subtracted from them directly. A box from 0 to 16 along x has its centre at
// 8, and each child moves by -8. The object's own position does not change.
void centreModel(engine::Object3D& object)
{
    object.updateWorldMatrix(true, true);
    const engine::mat4 toObject = glm::inverse(object.worldMatrix());
    engine::Box3 box;
    object.traverse([&](engine::Object3D& node) {
        if (node.kind() != engine::ObjectKind::Mesh) {
            return;
        }
        const auto& mesh = static_cast<engine::Mesh&>(node);
        if (mesh.geometry && !mesh.geometry->boundingBox().isEmpty()) {
            box.expand(mesh.geometry->boundingBox().transformed(toObject * mesh.worldMatrix()));
        }
    });
    if (box.isEmpty()) {
        return;
    }
    const engine::vec3 centre = box.center();
    for (const engine::ObjectPtr& child : object.children()) {
        child->position -= centre;
    }
}

ModelTemplates::ModelTemplates(world::ResourceOpener opener, QObject* parent)
    : QObject(parent), m_opener(std::move(opener))
{}

// Loads under way are not waited for. Their watchers are children of this object and go with it,
// and a promise dropped unfinished cancels its future, so a caller still waiting gets a cancelled
// future without a result.
ModelTemplates::~ModelTemplates() = default;

engine::ObjectPtr ModelTemplates::cached(const QString& key) const
{
    return m_templates.value(key);
}

QFuture<engine::ObjectPtr> ModelTemplates::ensureSurfaceModelTemplate(const QString& key)
{
    if (engine::ObjectPtr templ = m_templates.value(key)) {
        return ready(std::move(templ));
    }
    if (m_pending.contains(key)) {
        return m_pending.value(key);
    }
    if (key != u"extractor" && catalogPath(key).isEmpty()) {
        return ready(nullptr); // nothing is known under that key
    }
    QFuture<engine::ObjectPtr> load = loadTemplate(key);
    // A load that finished at once has already been through `keep`, which cleared its pending
    // entry. Inserting it now would leave that entry for good, and a failed key would return the
    // same null for ever.
    if (load.isFinished()) {
        return load; // a stand-in, or a file that could not be read at all
    }
    m_pending.insert(key, load);
    return load;
}

QFuture<engine::ObjectPtr> ModelTemplates::loadTemplate(const QString& key)
{
    auto promise = std::make_shared<QPromise<engine::ObjectPtr>>();
    promise->start();
    QFuture<engine::ObjectPtr> future = promise->future();
    // Single exit of every load. The hashes are updated before the promise finishes, so code that
    // runs on completion and asks for the key again finds the template, or starts a new load after
    // a failure. Failure is reported as a null result, not as a cancelled future.
    const auto keep = [this, key, promise](engine::ObjectPtr templ) {
        m_pending.remove(key);
        if (templ) {
            m_templates.insert(key, templ);
        } else {
            qCWarning(lcSurface).noquote()
                << "impossible de charger le modele" << key
                << (key == u"extractor" ? "aucune pièce lisible" : "fichier illisible");
        }
        promise->addResult(std::move(templ));
        promise->finish();
    };
    QFuture<engine::ObjectPtr> source;
    if (!m_opener && key == u"extractor") {
        source = ready(makeStandInExtractor());
    } else if (key == u"extractor") {
        source = assembleExtractor();
    } else {
        source = loadModel(catalogPath(key));
    }
    if (source.isFinished()) {
        keep(source.result());
        return future;
    }
    auto* watcher = new QFutureWatcher<engine::ObjectPtr>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, keep, key]() {
        watcher->deleteLater();
        engine::ObjectPtr loaded = watcher->future().isCanceled() ? nullptr : watcher->future().result();
        // The extractor arrives already cloned and centred by `assembleExtractor`. Converting it
        // here would also make its `lampes` piece unlit, which that method avoids.
        if (loaded && key != u"extractor") {
            // The file's own scene stays untouched: the template is a copy, unlit and centred.
            engine::ObjectPtr copy = loaded->clone();
            copy->traverse([](engine::Object3D& node) {
                if (node.kind() == engine::ObjectKind::Mesh) {
                    toUnlitMaterials(static_cast<engine::Mesh&>(node));
                }
            });
            centreModel(*copy);
            if (key == u"drone") {
                // Drawn unlit, the drone would be a flat silhouette: light it from above, ahead.
                bakeShading(*copy, engine::vec3(0.35f, 1.0f, 0.3f));
            }
            loaded = copy;
        }
        keep(std::move(loaded));
    });
    // Set after the connection, so that a source finishing in between cannot go unnoticed.
    watcher->setFuture(source);
    return future;
}

QFuture<engine::ObjectPtr> ModelTemplates::loadModel(const QString& path)
{
    // Counted before the read, so a missing file and each new try after a failure count too.
    ++m_filesOpened;
    const std::optional<QByteArray> bytes = m_opener ? m_opener(path) : std::nullopt;
    if (!bytes) {
        qCWarning(lcSurface).noquote() << "impossible de charger" << path << "fichier introuvable";
        return ready(nullptr);
    }
    // Decoding (Draco included) is pure work on the bytes: a worker does it,
    // and the scene comes back to the UI thread through the watcher.
    const std::string label = path.toStdString();
    // The worker's lambda holds its own reference to the bytes and its own label, so it depends
    // neither on this call's locals nor on this object.
    QFuture<engine::ModelLoadResult> decoding = QtConcurrent::run([data = *bytes, label] {
        return engine::loadGltf(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                static_cast<std::size_t>(data.size()), label);
    });
    auto promise = std::make_shared<QPromise<engine::ObjectPtr>>();
    promise->start();
    auto* watcher = new QFutureWatcher<engine::ModelLoadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, promise, path] {
        watcher->deleteLater();
        const engine::ModelLoadResult result = watcher->future().result();
        if (!result.ok()) {
            qCWarning(lcSurface).noquote()
                << "impossible de charger" << path << QString::fromStdString(result.error);
        }
        promise->addResult(result.ok() ? result.root : nullptr);
        promise->finish();
    });
    watcher->setFuture(decoding);
    return promise->future();
}

// Waits for all the pieces, then builds the group in the order of `ExtractorParts`, whichever file
// is decoded first. An unreadable piece is skipped: two out of three still make a template.
QFuture<engine::ObjectPtr> ModelTemplates::assembleExtractor()
{
    QList<QFuture<engine::ObjectPtr>> parts;
    for (const ModelFile& part : ExtractorParts) {
        parts.append(loadModel(QString(part.path)));
    }
    auto promise = std::make_shared<QPromise<engine::ObjectPtr>>();
    promise->start();
    auto* watcher = new QFutureWatcher<QList<QFuture<engine::ObjectPtr>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, promise, parts] {
        watcher->deleteLater();
        auto group = std::make_shared<engine::Group>();
        int present = 0;
        for (std::size_t i = 0; i < ExtractorParts.size(); ++i) {
            const QFuture<engine::ObjectPtr>& part = parts.at(static_cast<qsizetype>(i));
            const engine::ObjectPtr scene = part.isCanceled() ? nullptr : part.result();
            if (!scene) {
                continue;
            }
            ++present;
            const QString key(ExtractorParts[i].key);
            engine::ObjectPtr copy = scene->clone();
            const bool unlit = key != u"lampes";
            copy->traverse([&key, unlit](engine::Object3D& node) {
                // The tag goes on every node of the piece, so any mesh tells which piece it
                // belongs to without a climb to the piece's root.
                node.setTag("extractorPart", key.toStdString());
                if (unlit && node.kind() == engine::ObjectKind::Mesh) {
                    toUnlitMaterials(static_cast<engine::Mesh&>(node));
                }
            });
            group->add(copy);
        }
        // Without any piece there is nothing to show or click: no template.
        if (present == 0) {
            promise->addResult(engine::ObjectPtr());
        } else {
            // Centred once as a whole: the pieces share one frame, and centring each by itself
            // would pull them out of alignment.
            centreModel(*group);
            promise->addResult(group);
        }
        promise->finish();
    });
    watcher->setFuture(QtFuture::whenAll(parts.begin(), parts.end()));
    return promise->future();
}

} // namespace velmora::surface
