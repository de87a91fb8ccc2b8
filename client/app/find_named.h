#pragma once

#include <QQuickItem>
#include <QString>

namespace velmora {

// The first item named `name` in the tree under `root` (`root` itself
// included), depth first; nullptr when there is none.
inline QQuickItem* findNamed(QQuickItem* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace velmora
