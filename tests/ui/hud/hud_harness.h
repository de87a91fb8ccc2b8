#pragma once

// A window with the HUD layer over a plain content area, as the executable
// stacks them, for driving the HUD through real clicks and key presses.

#include "hud_frame.h"
#include "quick_items.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace velmora::test {

// True when `item` and every ancestor are visible.
inline bool shown(const QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// Where `item` lies in its window.
inline QRectF sceneBox(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Builds one QML file of the HUD module as a full-window layer.
inline std::unique_ptr<QQuickItem> makeLayer(QQmlEngine& engine, QQuickWindow& window, const QString& file,
                                             const QVariantMap& properties)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/") + file));
    // Said at once: a broken view may take the test down before the check below reports.
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
    }
    std::unique_ptr<QQuickItem> item(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (item) {
        item->setParentItem(window.contentItem());
    }
    return item;
}

struct HudHarness
{
    HudHarness()
    {
        window.resize(1280, 800);
        // A text field under the HUD, where the player may type.
        QQmlComponent fieldComponent(&engine);
        fieldComponent.setData(R"(
            import QtQuick
            import Velmora.Theme
            HudTextField { objectName: "test-field"; x: 400; y: 300; width: 200 })",
                               QUrl(QStringLiteral("qrc:/field.qml")));
        field.reset(qobject_cast<QQuickItem*>(fieldComponent.create()));
        EXPECT_TRUE(field) << fieldComponent.errorString().toStdString();
        field->setParentItem(window.contentItem());
        layer = makeLayer(engine, window, QStringLiteral("HudLayer.qml"),
                          {{QStringLiteral("hud"), QVariant::fromValue(&hud)}});
        hud.setWindow(&window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The one item named `name`; fails the test when there is not exactly one.
    QQuickItem* item(const QString& name)
    {
        const QList<QQuickItem*> found = findAll(window.contentItem(), name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.size() == 1 ? found.constFirst() : nullptr;
    }

    QString text(const QString& name)
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // The dock button of `action`.
    QQuickItem* dockButton(const QString& action)
    {
        for (QQuickItem* b : findAll(window.contentItem(), QStringLiteral("dock-btn"))) {
            if (b->property("dataAction").toString() == action) {
                return b;
            }
        }
        ADD_FAILURE() << "no dock button " << action.toStdString();
        return nullptr;
    }

    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Lets pending layout run (it happens at the next frame) before aiming.
    void settle()
    {
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        window.update();
        drawn.wait(2000);
    }

    void press(const QString& keys)
    {
        for (const QChar c : keys) {
            if (c == u'\x1b') {
                QTest::keyClick(&window, Qt::Key_Escape);
            } else {
                QTest::keyClick(&window, c.toLatin1());
            }
        }
    }

    QQmlEngine engine;
    QQuickWindow window;
    HudFrame hud;
    std::unique_ptr<QQuickItem> field;
    std::unique_ptr<QQuickItem> layer;
};

} // namespace velmora::test
