#pragma once

#include "engine/nodes.h"
#include "engine/object3d.h"
#include "planet_looks.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <array>

namespace velmora::surface {

// A model file of the resource store under its key.
struct ModelFile
{
    QLatin1StringView key;
    QLatin1StringView path;
};

// The catalog models by key.
inline constexpr std::array<ModelFile, 2> ModelCatalog{{
    {QLatin1StringView("research"), QLatin1StringView("/models/facilities/research/lab.glb")},
    {QLatin1StringView("drone"), QLatin1StringView("/models/drone.glb")},
}};

// The three pieces of the extractor, authored in one frame; the template
// `extractor` is assembled from them in this order.
inline constexpr std::array<ModelFile, 3> ExtractorParts{{
    {QLatin1StringView("plateforme"), QLatin1StringView("/models/facilities/extractor/BasePlatforme_v1.glb")},
    {QLatin1StringView("reste"), QLatin1StringView("/models/facilities/extractor/Basereste_v1.glb")},
    {QLatin1StringView("lampes"), QLatin1StringView("/models/facilities/extractor/BaseLampes_v1.glb")},
}};

// The surface's model templates by key (`extractor`, `drone`, `research`),
// loaded once per run and kept. A template is never shown itself: users show
// deep copies of it. Concurrent requests for one key share one load; a failed
// load is not kept, so the next request tries again. Without a resource
// opener (tests of the surface's rules) a plain box the size of the
// assembled extractor stands in for it.
class ModelTemplates : public QObject
{
    Q_OBJECT

public:
    explicit ModelTemplates(world::ResourceOpener opener = {}, QObject* parent = nullptr);
    ~ModelTemplates() override;

    // The template cached under `key`, or null; never starts a load.
    virtual engine::ObjectPtr cached(const QString& key) const;
    // The template under `key`, loaded first when needed; null when it cannot be had.
    virtual QFuture<engine::ObjectPtr> ensureSurfaceModelTemplate(const QString& key);
    // The scene of the model file at `path`, decoded off the UI thread; null
    // (and a log line) when it cannot be read.
    QFuture<engine::ObjectPtr> loadModel(const QString& path);
    // The extractor from its three pieces; null when no piece could be read.
    QFuture<engine::ObjectPtr> assembleExtractor();

    // How many model files were opened so far (each should be once per run).
    int filesOpened() const { return m_filesOpened; }

private:
    QFuture<engine::ObjectPtr> loadTemplate(const QString& key);

    world::ResourceOpener m_opener;
    QHash<QString, engine::ObjectPtr> m_templates;        // modelTemplates
    QHash<QString, QFuture<engine::ObjectPtr>> m_pending; // pendingModelLoads
    int m_filesOpened = 0;
};

// A box of the assembled extractor's size (16 × 14 × 16 model units), centred
// on its origin, in the platform's grey.
engine::ObjectPtr makeStandInExtractor();

// Replaces every material of `mesh` with an unlit one that keeps its colour
// image and colour, face side, transparency and opacity, alpha test and
// vertex colours, and writes depth.
void toUnlitMaterials(engine::Mesh& mesh);

// Bakes a fixed light from `towardLight` (the template's own frame) into the
// vertex colours of every mesh under `object`: unlit, the model still shows its
// form. Colours already there are darkened, not replaced; each geometry is
// baked once even when several meshes share it.
void bakeShading(engine::Object3D& object, engine::vec3 towardLight, float ambient = 0.55f);

// Moves the direct children of `object` so that the box around the whole
// subtree is centred on the object's origin (nothing for an empty box).
void centreModel(engine::Object3D& object);

} // namespace velmora::surface
