#pragma once

#include <QQuickItem>
#include <QString>

namespace velmora::test {

// Which items a lookup by object name considers.
enum class Visibility { Any, VisibleOnly };

// The first item named `name` in `root`'s visual tree, depth first (views give
// every element its id as objectName); nullptr when there is none.
inline QQuickItem* findItem(QQuickItem* root, const QString& name, Visibility visibility = Visibility::Any)
{
    if (root->objectName() == name && (visibility == Visibility::Any || root->isVisible())) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name, visibility)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace velmora::test
