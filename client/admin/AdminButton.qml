import QtQuick
import Velmora.Theme

// A button of the admin panel: 28 px high, corners cut by 6 px, thin border,
// small spaced capitals; one colour variant sets text, border and hover fill.
Item {
    id: button

    property string label
    // Variant colours (text, border, hover fill); slate-less plain look by default.
    property color textColor: Theme.inkDim
    property color borderColor: Theme.css("#b4dcff2e")
    property color hoverFill: Theme.css("#96c8ff0f")
    readonly property bool hovered: area.containsMouse
    signal clicked()

    implicitHeight: 28
    height: 28
    opacity: enabled ? 1 : 0.4

    Chamfer {
        anchors.fill: parent
        cut: 6
        borderWidth: 1
        borderColor: button.borderColor
        fillColor: button.hovered && button.enabled ? button.hoverFill : "transparent"
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 8
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: button.label
        textFormat: Text.PlainText
        color: button.textColor
        font.family: Theme.labelFamily
        font.pixelSize: 10
        font.letterSpacing: 1
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
