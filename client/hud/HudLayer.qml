import QtQuick
import Velmora.Hud

// The heads-up layer over the game screen. Its elements exist only while the
// HUD is installed; each installation builds them afresh.
Item {
    id: root
    objectName: "hud-layer"

    required property HudFrame hud

    anchors.fill: parent

    Loader {
        id: content
        anchors.fill: parent
        active: root.hud.installed
        sourceComponent: Component { HudContent { hud: root.hud } }
    }
}
