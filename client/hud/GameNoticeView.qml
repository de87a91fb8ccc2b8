import QtQuick
import Velmora.Theme
import Velmora.Hud

// The game notice, near the top of the window. The element exists only while
// a notice is shown; each new element fades in, a replaced text does not.
Item {
    id: root

    required property GameNotice notice

    anchors.fill: parent

    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 80
        active: root.notice.shown
        sourceComponent: Component {
            Text {
                id: element
                objectName: "game-notice"
                // Kind classes.
                readonly property bool gameNoticeError: root.notice.kind === "error"
                readonly property bool gameNoticeInfo: !gameNoticeError
                text: root.notice.text
                textFormat: Text.PlainText
                color: Theme.ink
                font.family: Theme.labelFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 11 * 0.15
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                opacity: 0
                NumberAnimation on opacity { from: 0; to: 1; duration: 200 }
            }
        }
    }
}
