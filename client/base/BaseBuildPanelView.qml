import QtQuick
import Velmora.Theme
import Velmora.Base

// The interior's tool panel at the left of the game screen: title, chain
// status, production, one button per module type, the conveyor hints, the
// remove tool, a hint and the way back to the surface. Drawn whole from the
// controller's content; clicks on it never reach the 3D view behind.
Panel {
    id: root
    objectName: "bb-panel"

    required property BaseBuildPanel panel
    readonly property var info: panel.content
    // Shared panel classes.
    readonly property bool clipCut: true

    x: 14
    y: 200
    z: Theme.layerBaseBuild
    width: 220
    height: column.implicitHeight + 28
    cut: Theme.cut

    PointerSink {}

    // A tool button: chamfered, its colour on the dot and, when active, on
    // the border, text and a faint fill.
    component ToolButton: Item {
        id: button
        property string tool
        property string label
        property color toolColor: Theme.cyan
        property bool active: false
        property bool danger: false
        property int count: -1
        readonly property bool hovered: area.containsMouse
        readonly property color accent: danger ? Theme.danger : toolColor

        width: parent.width
        height: 32

        Chamfer {
            anchors.fill: parent
            cut: 6
            borderWidth: 1
            borderColor: button.active ? button.accent
                         : button.danger ? Theme.css("#f871714d") : Theme.css("#b4dcff24")
            fillColor: button.active ? (button.danger ? Theme.css("#f871711f")
                                                      : Qt.rgba(button.toolColor.r, button.toolColor.g,
                                                                button.toolColor.b, 0.12))
                       : button.hovered ? Theme.css("#96c8ff0f") : "transparent"
            Behavior on fillColor { ColorAnimation { duration: 150 } }
            Behavior on borderColor { ColorAnimation { duration: 150 } }
        }
        Row {
            x: 10
            width: parent.width - 20
            height: parent.height
            spacing: 8
            Rectangle {
                objectName: "bb-tool-dot"
                visible: !button.danger
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: button.toolColor
            }
            Text {
                objectName: "bb-tool-label"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                color: button.active || button.danger ? button.accent : Theme.inkDim
                font.family: Theme.labelFamily
                font.pixelSize: 9
                font.letterSpacing: 9 * 0.12
                textFormat: Text.PlainText
                Behavior on color { ColorAnimation { duration: 150 } }
            }
        }
        Text {
            objectName: "bb-tool-count"
            visible: button.count >= 0
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: button.count
            color: button.active ? button.accent : Theme.inkDim
            opacity: 0.7
            font.family: Theme.monoFamily
            font.pixelSize: 10
            textFormat: Text.PlainText
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.panel.toolClicked(button.tool)
        }
    }

    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10

        LabelText {
            objectName: "bb-title"
            width: parent.width
            text: root.info.title || ""
            color: Theme.cyan
            pixelSize: 10
            spacingEm: 0.15
            wrapMode: Text.Wrap
        }

        Text {
            objectName: root.info.statusOk ? "bb-status-ok" : "bb-status-need"
            width: parent.width
            text: root.info.statusText || ""
            color: root.info.statusOk ? Theme.green : Theme.amber
            font.family: Theme.textFamily
            font.pixelSize: 10
            lineHeight: root.info.statusOk ? 1.0 : 1.5
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Rectangle {
            objectName: "bb-prod-section"
            width: parent.width
            height: prod.implicitHeight + 12
            radius: 4
            color: Theme.css("#0b1230b3")
            border.width: 1
            border.color: Theme.css("#5cf3ff26")
            Column {
                id: prod
                x: 8
                y: 6
                width: parent.width - 16
                spacing: 3
                LabelText {
                    objectName: "bb-prod-label"
                    text: "PRODUCTION"
                    color: Theme.inkMute
                    pixelSize: 9
                    spacingEm: 0.12
                }
                Item {
                    objectName: "bb-prod-row"
                    width: parent.width
                    height: Math.max(rowLabel.implicitHeight, rate.implicitHeight)
                    Text {
                        id: rowLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Plaque métal"
                        color: Theme.ink
                        font.family: Theme.textFamily
                        font.pixelSize: 11
                        textFormat: Text.PlainText
                    }
                    Text {
                        id: rate
                        objectName: root.info.rateOk ? "bb-prod-rate-ok" : "bb-prod-rate-off"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.info.rateText || ""
                        color: root.info.rateOk ? Theme.green : Theme.danger
                        opacity: root.info.rateOk ? 1 : 0.7
                        font.family: root.info.rateOk ? Theme.monoFamily : Theme.textFamily
                        font.bold: root.info.rateOk === true
                        font.pixelSize: root.info.rateOk ? 11 : 10
                        textFormat: Text.PlainText
                    }
                }
                Text {
                    objectName: "bb-prod-detail"
                    visible: (root.info.detailText || "") !== ""
                    width: parent.width
                    text: root.info.detailText || ""
                    color: Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 9
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }

        Column {
            objectName: "bb-tools"
            width: parent.width
            spacing: 5

            Repeater {
                model: root.info.tools || []
                delegate: ToolButton {
                    required property var modelData
                    objectName: "bb-tool-btn"
                    readonly property string dataTool: modelData.tool
                    tool: modelData.tool
                    label: modelData.label
                    toolColor: modelData.color
                    count: modelData.count
                    active: modelData.active
                }
            }

            Rectangle {
                objectName: "bb-conv"
                // Its class: the pending source, or the hint without one.
                readonly property string cls: root.info.conveyorPending ? "bb-conv-pending" : "bb-hint"
                visible: root.info.conveyorSelected === true
                width: parent.width
                height: convText.implicitHeight + (root.info.conveyorPending ? 8 : 0)
                radius: 4
                color: root.info.conveyorPending ? Theme.css("#5cf3ff0f") : "transparent"
                border.width: root.info.conveyorPending ? 1 : 0
                border.color: Theme.css("#5cf3ff40")
                Text {
                    id: convText
                    objectName: "bb-conv-text"
                    x: root.info.conveyorPending ? 6 : 0
                    y: root.info.conveyorPending ? 4 : 0
                    width: parent.width - 2 * x
                    text: root.info.conveyorHint || ""
                    color: root.info.conveyorPending ? Theme.cyan : Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 9
                    lineHeight: 1.5
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }

            Item { width: 1; height: 2 }
            ToolButton {
                objectName: "bb-delete-btn"
                readonly property string dataTool: "delete"
                tool: "delete"
                label: "✕ Supprimer"
                danger: true
                active: root.info.deleteActive === true
            }
        }

        Text {
            objectName: "bb-hint"
            width: parent.width
            text: root.info.hint || ""
            color: Theme.inkMute
            font.family: Theme.textFamily
            font.pixelSize: 9
            lineHeight: 1.5
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Item {
            id: exit
            objectName: "base-build-exit"
            readonly property string text: "← RETOUR SURFACE"
            readonly property bool hovered: exitArea.containsMouse
            width: parent.width
            height: 28 + 4
            Chamfer {
                y: 4
                width: parent.width
                height: 28
                cut: 6
                borderWidth: 1
                borderColor: exit.hovered ? Theme.cyan : Theme.css("#b4dcff24")
            }
            Text {
                y: 4
                width: parent.width
                height: 28
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: exit.text
                color: exit.hovered ? Theme.cyan : Theme.inkDim
                font.family: Theme.labelFamily
                font.pixelSize: 9
                font.letterSpacing: 9 * 0.15
                textFormat: Text.PlainText
            }
            MouseArea {
                id: exitArea
                y: 4
                width: parent.width
                height: 28
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.panel.exitClicked()
            }
        }
    }
}
