import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.Theme
import Velmora.Hud

// One dock button: icon, label and key hint on a chamfered panel. BUILD is
// drawn faded and does nothing outside surface mode; it still keeps the
// pointer from the map behind it.
Item {
    id: root
    objectName: "dock-btn"

    required property HudFrame hud
    property string dataAction
    property string iconKey
    property string label
    property string kbd
    // The BUILD button while the build palette is open.
    readonly property bool dockActive: dataAction === "build" && hud.paletteState === "open"
    readonly property bool inert: dataAction === "build" && !hud.surfaceMode
    readonly property bool hovered: mouse.containsMouse && !inert

    width: 78
    height: 70
    opacity: inert ? 0.4 : 1

    RectangularGlow {
        anchors.fill: parent
        glowRadius: 11
        spread: 0
        cornerRadius: 11
        color: Theme.css("#5cf3ff40")
        opacity: root.hovered ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
    }

    Panel {
        anchors.fill: parent
        cut: Theme.cutLarge
    }

    Chamfer {
        anchors.fill: parent
        cut: Theme.cutLarge
        borderWidth: 1
        fillColor: root.hovered ? Theme.css("#5cf3ff24") : root.dockActive ? Theme.css("#5cf3ff1a") : "transparent"
        borderColor: root.hovered ? Theme.css("#5cf3ff8c") : root.dockActive ? Theme.css("#5cf3ff66")
                                                                            : Theme.panelBorder
        Behavior on fillColor { ColorAnimation { duration: 180 } }
        Behavior on borderColor { ColorAnimation { duration: 180 } }
    }

    Column {
        anchors.centerIn: parent
        spacing: 5
        Icon {
            key: root.iconKey
            size: 22
            color: Theme.cyan
            anchors.horizontalCenter: parent.horizontalCenter
        }
        LabelText {
            text: root.label
            pixelSize: 9
            color: Theme.ink
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }

    MonoText {
        objectName: "dock-kbd"
        x: 6
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        text: root.kbd
        color: Theme.inkMute
        font.pixelSize: 9
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        cursorShape: root.inert ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: function (mouse) {
            if (!root.inert && mouse.button === Qt.LeftButton)
                root.hud.dockClicked(root.dataAction)
        }
    }
}
