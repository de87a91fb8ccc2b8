import QtQuick
import Velmora.Hud

// The heads-up layer over the game screen. Its elements exist only while the
// HUD is installed; each installation builds them afresh.
Item {
    id: root
    objectName: "hud-layer"

    required property HudFrame hud

    anchors.fill: parent

    // Named by its file rather than written inline, so that the HUD's views
    // are compiled when a game first starts, not while the window opens.
    Loader {
        id: content
        objectName: "hud-content-loader"
        anchors.fill: parent
        active: root.hud.installed
        Component.onCompleted: setSource("HudContent.qml", { hud: root.hud })
    }
}
