#pragma once

#include "engine/object3d.h"

#include <QFuture>
#include <QHash>
#include <QString>

namespace velmora::surface {

// The surface's model templates by key (`extractor`, `drone`, `research`).
// A template is never shown itself: users show deep copies of it. This
// provider holds a stand-in extractor (a plain box the size of the assembled
// model, made on first request); the model files replace it when they are
// loaded here.
class ModelTemplates
{
public:
    virtual ~ModelTemplates() = default;

    // The template cached under `key`, or null; never starts a load.
    virtual engine::ObjectPtr cached(const QString& key) const;
    // The template under `key`, made or loaded first when needed; null when
    // there is none to be had.
    virtual QFuture<engine::ObjectPtr> ensureSurfaceModelTemplate(const QString& key);

private:
    QHash<QString, engine::ObjectPtr> m_templates;
};

// A box of the assembled extractor's size (16 × 14 × 16 model units), centred
// on its origin, in the platform's grey.
engine::ObjectPtr makeStandInExtractor();

} // namespace velmora::surface
