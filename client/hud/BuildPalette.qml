import QtQuick
import Velmora.Theme
import Velmora.Hud

// The build palette's frame on the left: slides in while open, slides out
// while closing. The cards, the demolish button and the way back are the
// palette's own and go into `entries`.
Panel {
    id: root
    objectName: "hud-build-palette"

    required property HudFrame hud
    // Class-like states.
    readonly property bool open: hud.paletteState === "open"
    readonly property bool closing: hud.paletteState === "closing"
    property real maxHeight: 600
    default property alias entries: inner.data

    width: 250
    height: Math.min(maxHeight, inner.implicitHeight + 20)
    cut: Theme.cut
    visible: open || closing
    transform: Translate { id: shift }

    onOpenChanged: if (open) { slideOut.stop(); slideIn.restart() }
    onClosingChanged: if (closing) { slideIn.stop(); slideOut.restart() }

    ParallelAnimation {
        id: slideIn
        NumberAnimation { target: shift; property: "x"; from: -root.width * 1.2; to: 0; duration: 250 }
        NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 250 }
    }
    SequentialAnimation {
        id: slideOut
        ParallelAnimation {
            NumberAnimation { target: shift; property: "x"; to: -root.width * 1.2; duration: 250 }
            NumberAnimation { target: root; property: "opacity"; to: 0; duration: 250 }
        }
        ScriptAction { script: root.hud.finishPaletteClosing() }
    }

    PointerSink {}

    Column {
        id: inner
        objectName: "bp-inner"
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 2

        LabelText {
            text: "Chargement…"
            color: Theme.inkMute
            pixelSize: 10
        }
    }
}
