import QtQuick
import Velmora.Theme
import Velmora.World

// The content of the map tab: the 3D drawing area, or one plain line when the
// server has no system to show.
Item {
    id: root
    anchors.fill: parent

    property bool systemLoaded: true
    readonly property alias view: canvas

    // In the middle of the area, clear of the HUD's top bar.
    Text {
        objectName: "no-system"
        visible: !root.systemLoaded
        anchors.centerIn: parent
        padding: 20
        color: "#475569"
        textFormat: Text.PlainText
        text: "Aucun système chargé."
    }

    WorldView {
        id: canvas
        objectName: "solar-canvas"
        anchors.fill: parent
        visible: root.systemLoaded
    }

    // The HUD's frosted panels show the blurred 3D view behind them.
    Component.onCompleted: {
        if (root.systemLoaded)
            Theme.backdrop = canvas.glass
    }
    Component.onDestruction: {
        if (Theme.backdrop === canvas.glass)
            Theme.backdrop = null
    }
}
