import QtQuick
import Velmora.Theme
import Velmora.Hud

// The planet panel's frame on the right: hidden at first, slides in from the
// right when shown. Its header, statistics and surface button are filled by
// the planet panel's own logic; the surface button's text follows the mode.
Panel {
    id: root
    objectName: "hud-planet-panel"

    required property HudFrame hud
    // Class-like state: the panel is out of sight and takes no clicks.
    property bool hidden: true
    property real maxHeight: 600
    // Where the panel's sections go.
    default property alias sections: column.data

    width: 360
    height: Math.min(maxHeight, column.implicitHeight)
    cut: Theme.cut
    visible: !hidden || slide.running
    enabled: !hidden
    transform: Translate { id: shift; x: root.hidden ? root.width * 1.2 : 0 }
    Behavior on y { NumberAnimation { duration: 250 } }

    NumberAnimation { id: slide; target: shift; property: "x"; duration: 250 }
    onHiddenChanged: {
        slide.from = hidden ? 0 : width * 1.2
        slide.to = hidden ? width * 1.2 : 0
        slide.restart()
    }

    PointerSink {}

    Column {
        id: column
        width: parent.width
        spacing: 6

        Text {
            objectName: "pp-name"
            x: 14
            topPadding: 10
            text: "—"
            color: Theme.cyan
            font.family: Theme.labelFamily
            font.pixelSize: 16
            font.bold: true
            textFormat: Text.PlainText
        }

        HudButton {
            objectName: "pp-enter-surface"
            x: 6
            width: parent.width - 12
            text: root.hud.surfaceButtonText
            textColor: Theme.cyan
            borderColor: Theme.css("#5cf3ff66")
            borderWidth: 1
            cut: Theme.cutSurfaceButton
            pixelSize: 11
            spacingEm: 0.2
            verticalPadding: 10
        }
    }
}
