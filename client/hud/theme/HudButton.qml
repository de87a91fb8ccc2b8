import QtQuick
import Velmora.Theme

// A HUD button: no border or fill unless given, chamfered when filled, 85 %
// opacity under the pointer. `clicked` fires on a left click while enabled.
Item {
    id: root

    property string text
    property color textColor: Theme.ink
    property color fillColor: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real cut: Theme.cutButton
    property int pixelSize: 12
    property real spacingEm: 0.22
    property bool bold: true
    property real horizontalPadding: 12
    property real verticalPadding: 12
    readonly property bool hovered: mouse.containsMouse

    signal clicked()

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    opacity: !enabled ? 0.45 : hovered ? 0.85 : 1
    activeFocusOnTab: true

    Chamfer {
        anchors.fill: parent
        cut: root.cut
        fillColor: root.fillColor
        borderColor: root.borderColor
        borderWidth: root.borderWidth
        visible: root.fillColor.a > 0 || root.borderWidth > 0
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.textColor
        font.family: Theme.labelFamily
        font.pixelSize: root.pixelSize
        font.bold: root.bold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: root.pixelSize * root.spacingEm
        textFormat: Text.PlainText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onSpacePressed: if (enabled) clicked()
}
