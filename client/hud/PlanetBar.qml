import QtQuick
import Velmora.Theme
import Velmora.Hud

// The planet being worked on and its warehouse stock, under the top bar.
Rectangle {
    id: root
    objectName: "hud-planet-bar"

    required property HudFrame hud

    visible: hud.planetBarVisible
    height: 26
    width: row.implicitWidth + 4 + 8
    radius: 3
    color: Theme.css("#0e1630b8")
    border.width: 1
    border.color: Theme.css("#5cf3ff2e")

    PointerSink {}

    Row {
        id: row
        x: 4
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "hud-planet-bar-name"
            anchors.verticalCenter: parent.verticalCenter
            text: root.hud.planetName
            color: Theme.cyan
            font.family: Theme.labelFamily
            font.pixelSize: 8
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 8 * 0.16
            textFormat: Text.PlainText
            leftPadding: 6
            rightPadding: 10
        }

        Row {
            objectName: "hud-warehouse-cells"
            anchors.verticalCenter: parent.verticalCenter

            Repeater {
                model: root.hud.warehouseCells
                Row {
                    id: cell
                    required property var modelData
                    anchors.verticalCenter: parent.verticalCenter
                    Item {
                        objectName: "wh-sep"
                        width: 17
                        height: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            x: 8
                            width: 1
                            height: 12
                            color: Theme.css("#ffffff1a")
                        }
                    }
                    Row {
                        objectName: "wh-cell"
                        readonly property string resourceType: cell.modelData.type
                        spacing: 5
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            objectName: "wh-dot"
                            width: 6
                            height: 6
                            radius: 3
                            color: cell.modelData.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        MonoText {
                            objectName: "wh-amount"
                            text: cell.modelData.amount
                            color: "white"
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        MonoText {
                            objectName: "wh-label"
                            text: cell.modelData.label
                            color: Theme.inkMute
                            font.pixelSize: 9
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
