import QtQuick
import Velmora.Theme

// A rounded button of the tutorial card.
Rectangle {
    id: root

    property string text
    property color textColor: "#cbd5e1"
    property color fillColor: Theme.css("#0f172ab3")
    property color borderColor: "#334155"

    signal clicked()

    implicitHeight: label.implicitHeight + 14
    radius: 7
    color: fillColor
    border.width: 1
    border.color: borderColor

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.textColor
        font.family: Theme.textFamily
        font.pixelSize: 0.8 * 14
        font.weight: Font.DemiBold
        textFormat: Text.PlainText
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
