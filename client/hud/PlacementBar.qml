import QtQuick
import Velmora.Theme
import Velmora.Hud

// The placement bar at the bottom: the chosen facility's icon, the mode and
// where to click, the cost and the balance that would remain, and a way to
// give the placement up. Drawn while a placement is active.
Panel {
    id: root
    objectName: "hud-placement-bar"

    required property HudFrame hud
    // Class-like state.
    readonly property bool active: hud.placementActive

    // The mode's column takes whatever the other elements leave free.
    readonly property real fixedWidth: icon.width + costColumn.implicitWidth + cancel.implicitWidth + 3 * row.spacing
    width: Math.max(400, fixedWidth + modeColumn.implicitWidth + 32)
    height: Math.max(44, row.implicitHeight + 20)
    cut: Theme.cut
    visible: active

    PointerSink {}

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Icon {
            id: icon
            objectName: "pb-icon-svg"
            anchors.verticalCenter: parent.verticalCenter
            key: root.hud.placementIcon
            size: 20
            color: root.hud.placementColor.length > 0 ? root.hud.placementColor : Theme.cyan
        }

        Column {
            id: modeColumn
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 32 - root.fixedWidth
            spacing: 2
            LabelText {
                objectName: "pb-name"
                text: root.hud.placementName
                pixelSize: 12
                color: Theme.ink
            }
            MonoText {
                objectName: "pb-hint"
                text: root.hud.placementHint
                color: Theme.inkMute
                font.pixelSize: 9
            }
        }

        Column {
            id: costColumn
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            MonoText {
                objectName: "pb-cost"
                anchors.right: parent.right
                horizontalAlignment: Text.AlignRight
                text: root.hud.placementCost
                color: Theme.amber
                font.pixelSize: 12
                font.bold: true
            }
            MonoText {
                objectName: "pb-balance"
                anchors.right: parent.right
                horizontalAlignment: Text.AlignRight
                text: root.hud.placementBalance
                color: Theme.inkMute
                font.pixelSize: 9
            }
        }

        Item {
            id: cancel
            objectName: "pb-cancel"
            readonly property string text: "✕ ANNULER"
            readonly property bool hovered: cancelArea.containsMouse
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: cancelLabel.implicitWidth + 20
            implicitHeight: cancelLabel.implicitHeight + 10
            width: implicitWidth
            height: implicitHeight

            Chamfer {
                anchors.fill: parent
                cut: Theme.cutButton
                borderWidth: 1
                borderColor: Theme.css("#ff6b6b66")
                fillColor: cancel.hovered ? Theme.css("#ff6b6b26") : "transparent"
                Behavior on fillColor { ColorAnimation { duration: 150 } }
            }
            LabelText {
                id: cancelLabel
                anchors.centerIn: parent
                text: cancel.text
                pixelSize: 9
                spacingEm: 0.15
                color: Theme.danger
                wrapMode: Text.NoWrap
            }
            MouseArea {
                id: cancelArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.hud.placementCancelClicked()
            }
        }
    }
}
