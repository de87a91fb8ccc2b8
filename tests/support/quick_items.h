#pragma once

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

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

// Every item named `name` under `root` (itself included), shown or not, depth first.
inline QList<QQuickItem*> findAll(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (root->objectName() == name) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        found += findAll(child, name);
    }
    return found;
}

// Where a test saves the image `name` for a person to look at: the test's
// output folder (VELMORA_TEST_OUTPUT_DIR), else the temporary folder.
inline QString outputPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Builds the client's root view for `flow` (the account flow) as the host
// does, places it in `window` (1280 × 800) and shows the window.
inline std::unique_ptr<QQuickItem> showAppRoot(QQmlEngine& engine, QQuickWindow& window, QObject* flow)
{
    window.resize(1280, 800);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/App/AppRoot.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("flow"), QVariant::fromValue(flow)}})));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (root) {
        root->setParentItem(window.contentItem());
    }
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return root;
}

} // namespace velmora::test
