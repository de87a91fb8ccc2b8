import QtQuick
import Velmora.Theme
import Velmora.Hud

// The placement bar's frame at the bottom: drawn while a placement is active.
// Its icon, mode, hint, cost and balance go into `items`.
Panel {
    id: root
    objectName: "hud-placement-bar"

    required property HudFrame hud
    // Class-like state.
    readonly property bool active: hud.placementActive
    default property alias items: row.data

    width: Math.max(400, row.implicitWidth + 32)
    height: Math.max(44, row.implicitHeight + 20)
    cut: Theme.cut
    visible: active

    PointerSink {}

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
    }
}
