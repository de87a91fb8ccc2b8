import QtQuick
import QtQuick.Layouts
import Velmora.Theme
import Velmora.Hud

// The top bar: logo, resource counters, the tutorial's help control, the
// realtime link's dot and the player block. The bar itself lets clicks
// through; its blocks take them.
RowLayout {
    id: root
    objectName: "hud-topbar"

    required property HudFrame hud

    spacing: 12

    // Logo block.
    Panel {
        objectName: "hud-logo"
        Layout.fillHeight: true
        implicitWidth: logoRow.implicitWidth + 24
        implicitHeight: logoRow.implicitHeight
        cut: Theme.cut
        PointerSink {}
        Row {
            id: logoRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            HexBadge {
                width: 22
                height: 22
                text: "⨉"
                anchors.verticalCenter: parent.verticalCenter
            }
            LabelText {
                text: "VELMORA"
                color: Theme.cyan
                pixelSize: 13
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // Resource bar: one cell per counter, parted by thin rules.
    Panel {
        objectName: "hud-resources"
        Layout.fillWidth: true
        Layout.fillHeight: true
        implicitHeight: cells.implicitHeight + 6
        cut: Theme.cut
        PointerSink {}
        Row {
            id: cells
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: root.hud.counters
                Row {
                    id: cellRow
                    required property var modelData
                    required property int index
                    Rectangle {
                        objectName: "res-sep"
                        visible: cellRow.index > 0
                        width: 1
                        height: 32
                        color: Theme.css("#78c8ff1a")
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Row {
                        objectName: "res-cell"
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 2
                        bottomPadding: 2
                        spacing: 8
                        Icon {
                            key: cellRow.modelData.icon
                            size: 22
                            color: cellRow.modelData.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            MonoText {
                                objectName: "hud-res-" + cellRow.modelData.key
                                text: cellRow.modelData.value
                                color: "white"
                                font.pixelSize: 14
                                font.bold: true
                                lineHeight: 1
                            }
                            MonoText {
                                objectName: "hud-rate-" + cellRow.modelData.key
                                text: cellRow.modelData.rate
                                color: Theme.inkMute
                                font.pixelSize: 9
                                topPadding: 2
                                // Keeps its line when empty so the value does not jump.
                                height: 11 + topPadding
                            }
                        }
                    }
                }
            }
        }
    }

    // Opens the tutorial card.
    Panel {
        id: help
        objectName: "hud-tutorial-btn"
        Layout.fillHeight: true
        implicitWidth: 40
        cut: Theme.cutSmall
        readonly property bool hovered: helpMouse.containsMouse
        PointerSink {}
        LabelText {
            anchors.centerIn: parent
            text: "?"
            pixelSize: 16
            spacingEm: 0
            font.bold: true
            color: help.hovered ? Theme.ink : Theme.cyan
        }
        MouseArea {
            id: helpMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.hud.helpClicked()
        }
    }

    // The realtime link, quietly: steady when up, dim and pulsing while it
    // reconnects, a hollow ring once it gave up. Its words only on hover.
    Item {
        id: linkDot
        objectName: "hud-link-dot"
        Layout.fillHeight: true
        Layout.leftMargin: -4
        Layout.rightMargin: -4
        implicitWidth: 16
        state: root.hud.link.state
        // The hover line, as the tooltip shows it.
        readonly property string tooltip: root.hud.link.tooltip
        // The dot's opacity while it pulses.
        property real pulse: 0.55

        PointerSink {
            id: linkMouse
        }
        Rectangle {
            id: dot
            objectName: "hud-link-dot-mark"
            width: 7
            height: 7
            radius: width / 2
            anchors.centerIn: parent
            border.width: 0
            opacity: linkDot.state === "reconnecting" ? linkDot.pulse : 0.9
        }
        SequentialAnimation on pulse {
            running: linkDot.state === "reconnecting"
            loops: Animation.Infinite
            NumberAnimation { from: 0.55; to: 0.2; duration: 900; easing.type: Easing.InOutSine }
            NumberAnimation { from: 0.2; to: 0.55; duration: 900; easing.type: Easing.InOutSine }
        }
        states: [
            State {
                name: "active"
                PropertyChanges { target: dot; color: Theme.green }
            },
            State {
                name: "reconnecting"
                PropertyChanges { target: dot; color: Theme.amber }
            },
            State {
                name: "interrupted"
                PropertyChanges {
                    target: dot
                    color: "transparent"
                    border.width: 1.5
                    border.color: Theme.danger
                }
            }
        ]

        // Drawn inside the HUD rather than as a popup: a popup layer would
        // stand over the whole window, above the full-window overlays.
        Rectangle {
            id: linkTip
            objectName: "hud-link-tip"
            readonly property string text: linkDot.tooltip
            visible: linkMouse.containsMouse
            x: linkDot.width - width
            y: linkDot.height + 4
            width: tipText.implicitWidth + 12
            height: tipText.implicitHeight + 8
            color: Theme.css("#070b1de6")
            border.color: Theme.panelBorder
            radius: 2
            Text {
                id: tipText
                anchors.centerIn: parent
                text: linkTip.text
                textFormat: Text.PlainText
                color: Theme.ink
                font.family: Theme.textFamily
                font.pixelSize: 13
            }
        }
    }

    // Player block.
    Panel {
        objectName: "hud-player"
        Layout.fillHeight: true
        implicitWidth: playerRow.implicitWidth + 16
        implicitHeight: playerRow.implicitHeight + 6
        cut: Theme.cut
        PointerSink {}
        Row {
            id: playerRow
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            HexBadge {
                objectName: "hud-player-avatar"
                width: 24
                height: 24
                text: root.hud.avatarText
                gradientEnd: "#2a85b3"
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "hud-player-name"
                    text: root.hud.playerName
                    color: Theme.ink
                    font.family: Theme.textFamily
                    font.pixelSize: 13
                    font.bold: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, 160)
                }
                Rectangle {
                    objectName: "hud-player-xp"
                    width: 70
                    height: 3
                    radius: 2
                    color: Theme.css("#ffffff14")
                    Rectangle {
                        objectName: "hud-player-xp-fill"
                        height: parent.height
                        radius: 2
                        color: Theme.cyan
                        width: 0
                        Behavior on width { NumberAnimation { duration: 400 } }
                    }
                }
            }
            Column {
                id: buttons
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                readonly property real buttonWidth: Math.max(admin.visible ? admin.implicitWidth : 0,
                                                             logout.implicitWidth)
                SmallButton {
                    id: admin
                    objectName: "hp-admin-btn"
                    visible: root.hud.adminVisible
                    width: buttons.buttonWidth
                    text: "ADMIN"
                    iconKey: "settings"
                    textColor: Theme.amber
                    borderColor: Theme.css("#ffb84d66")
                    hoverFill: Theme.css("#ffb84d1f")
                    onClicked: root.hud.adminClicked()
                }
                SmallButton {
                    id: logout
                    objectName: "hp-logout-btn"
                    width: buttons.buttonWidth
                    text: "DÉCO"
                    textColor: Theme.inkMute
                    borderColor: Theme.panelBorder
                    hoverTextColor: Theme.danger
                    hoverBorderColor: Theme.danger
                    onClicked: root.hud.logoutClicked()
                }
            }
        }
    }
}
