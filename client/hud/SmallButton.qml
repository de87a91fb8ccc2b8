import QtQuick
import Velmora.Theme

// The player block's small outlined buttons ("ADMIN", "DÉCO"): Chakra Petch
// 9 px, wide spacing, 6 px chamfer, an optional 12 px icon before the text.
Item {
    id: root

    property string text
    property string iconKey
    property color textColor: Theme.inkDim
    property color borderColor: Theme.panelBorder
    property color hoverTextColor: textColor
    property color hoverBorderColor: borderColor
    property color hoverFill: "transparent"
    readonly property bool hovered: mouse.containsMouse

    signal clicked()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8

    Chamfer {
        anchors.fill: parent
        cut: Theme.cutButton
        fillColor: root.hovered ? root.hoverFill : "transparent"
        borderColor: root.hovered ? root.hoverBorderColor : root.borderColor
        borderWidth: 1
        Behavior on borderColor { ColorAnimation { duration: 180 } }
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Icon {
            visible: root.iconKey.length > 0
            key: root.iconKey
            size: 12
            color: label.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: (root.iconKey.length > 0 ? " " : "") + root.text
            color: root.hovered ? root.hoverTextColor : root.textColor
            font.family: Theme.labelFamily
            font.pixelSize: 9
            font.weight: Font.DemiBold
            font.letterSpacing: 9 * 0.18
            textFormat: Text.PlainText
            Behavior on color { ColorAnimation { duration: 180 } }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
