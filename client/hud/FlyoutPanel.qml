import QtQuick
import QtQuick.Controls.Basic
import Velmora.Theme
import Velmora.Hud

// One flyout panel: a head with icon, title and close button over a body that
// its owner fills (it starts as "Chargement…"). Fades in when opened.
Panel {
    id: root
    objectName: "hud-fp-" + panelId

    required property HudFrame hud
    property string panelId
    property string title
    property string iconName
    property string bodyId
    property real maxHeight: 600
    // The body element, for the part that fills it.
    readonly property alias body: bodyElement
    // What the panel's owner draws into the body, and whether it has drawn
    // yet: "Chargement…" shows until then.
    property Component bodyContent: null
    property bool contentDrawn: false
    readonly property bool open: hud.openFlyout === panelId

    cut: Theme.cut
    visible: open
    height: Math.min(maxHeight, head.height + bodyFlick.contentHeight)

    // The body is made at the first opening, not with the HUD: most games
    // never open most panels. It stays for the rest of the installation.
    property bool opened: false
    onOpenChanged: if (open) { opened = true; fadeIn.restart() }
    Component.onCompleted: if (open) opened = true
    NumberAnimation { id: fadeIn; target: root; property: "opacity"; from: 0; to: 1; duration: 200 }

    // Clicks on the panel stay on the panel.
    PointerSink {}

    Item {
        id: head
        objectName: "fp-head"
        width: parent.width
        height: 28 + 20

        Row {
            x: 14
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Rectangle {
                width: 4
                height: 18
                color: Theme.cyan
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                key: root.iconName
                size: 18
                color: Theme.cyan
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "fp-title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 4 - 18 - 28 - 3 * 10
                text: root.title
                color: Theme.cyan
                font.family: Theme.labelFamily
                font.pixelSize: 14
                font.bold: true
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 14 * 0.24
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Item {
                id: close
                objectName: "fp-close"
                readonly property string dataPanel: root.panelId
                readonly property bool hovered: closeMouse.containsMouse
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                Chamfer {
                    anchors.fill: parent
                    cut: Theme.cutButton
                    borderWidth: 1
                    borderColor: close.hovered ? Theme.danger : Theme.inkDim
                }
                Text {
                    anchors.centerIn: parent
                    text: "✕"
                    color: close.hovered ? Theme.danger : Theme.inkDim
                    font.pixelSize: 12
                }
                MouseArea {
                    id: closeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.hud.closeFlyoutPanel(root.panelId)
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.css("#b4dcff14")
        }
    }

    Flickable {
        id: bodyFlick
        objectName: "fp-body"
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: bodyElement.height + 24
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: bodyElement
            objectName: root.bodyId
            // What the body shows until its owner fills it.
            property alias text: loading.text
            x: 14
            y: 12
            width: bodyFlick.width - 28
            // Hidden parts take no room (childrenRect would count them).
            height: Math.max(loading.visible ? loading.implicitHeight : 0,
                             contentLoader.visible ? contentLoader.height : 0)

            Text {
                id: loading
                text: root.contentDrawn ? "" : "Chargement…"
                color: Theme.inkMute
                font.family: Theme.textFamily
                font.pixelSize: 11
                textFormat: Text.PlainText
                visible: text.length > 0
            }

            Loader {
                id: contentLoader
                objectName: "fp-content"
                width: parent.width
                active: root.bodyContent !== null && root.opened
                visible: root.contentDrawn
                sourceComponent: root.bodyContent
            }
        }

        ScrollBar.vertical: HudScrollBar { insidePanel: true }
    }
}
