import QtQuick
import Velmora.Theme
import Velmora.Hud

// The empire panel's body: the members with their presence, activity and
// role, then the invitation code and its copy button. A view over the panel's
// controller; member and planet names are the players' own, shown as plain text.
Item {
    id: root

    required property EmpirePanel panel

    implicitHeight: body.implicitHeight

    // Section titles: small muted capitals.
    component SectionLabel: Text {
        color: Theme.inkMute
        font.family: Theme.textFamily
        font.pixelSize: 10
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 10 * 0.08
        textFormat: Text.PlainText
        bottomPadding: 6
    }

    // The sign-in screen's solid button at its natural width.
    component SolidButton: HudButton {
        fillColor: Theme.cyan
        textColor: Theme.bg0
        cut: 10
        spacingEm: 0.22
        bold: true
    }

    Column {
        id: body
        width: parent.width

        SectionLabel { text: "Membres" }

        Item {
            id: list
            objectName: "empire-member-list"
            // "Chargement…" or "Aucun membre" instead of rows, "" with rows.
            readonly property string text: root.panel.listText
            width: parent.width
            height: text.length > 0 ? placeholder.implicitHeight : rows.implicitHeight

            Text {
                id: placeholder
                visible: list.text.length > 0
                text: list.text
                color: Theme.inkMute
                font.family: Theme.textFamily
                font.pixelSize: 11
                textFormat: Text.PlainText
            }

            Column {
                id: rows
                visible: list.text.length === 0
                width: parent.width

                Repeater {
                    model: root.panel.members
                    delegate: Item {
                        id: row
                        objectName: "em-row"
                        required property string playerId
                        required property string username
                        required property bool online
                        required property string badge
                        required property string activity

                        width: rows.width
                        height: Math.max(dot.height + 1, names.implicitHeight, role.implicitHeight) + 10 + 1

                        Rectangle {
                            id: dot
                            objectName: "em-dot"
                            width: 7
                            height: 7
                            radius: 3.5
                            color: row.online ? "#4ade80" : "#555555"
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.verticalCenterOffset: 0
                        }

                        Column {
                            id: names
                            x: dot.width + 8
                            width: row.width - x - 8 - role.implicitWidth
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.verticalCenterOffset: -0.5

                            Text {
                                objectName: "em-name"
                                width: parent.width
                                text: row.username
                                color: "#ffffff"
                                font.family: Theme.textFamily
                                font.pixelSize: 12
                                textFormat: Text.PlainText
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "em-activity"
                                width: parent.width
                                visible: row.activity.length > 0
                                text: row.activity
                                color: Theme.inkMute
                                font.family: Theme.textFamily
                                font.pixelSize: 10
                                textFormat: Text.PlainText
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                        }

                        Text {
                            id: role
                            objectName: "em-role"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.verticalCenterOffset: -0.5
                            text: row.badge
                            color: Theme.inkMute
                            font.family: Theme.textFamily
                            font.pixelSize: 9
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 9 * 0.05
                            textFormat: Text.PlainText
                        }

                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Theme.css("#ffffff0d")
                        }
                    }
                }
            }
        }

        Item { width: 1; height: 12 }

        SectionLabel { text: "Invitation" }

        SolidButton {
            objectName: "empire-invite-btn"
            text: "Générer un lien"
            pixelSize: 11
            horizontalPadding: 12
            verticalPadding: 5
            onClicked: root.panel.generateInvite()
        }

        Column {
            id: box
            objectName: "empire-invite-box"
            visible: root.panel.inviteBoxVisible
            width: parent.width
            topPadding: 8

            Text {
                text: "Code d'invitation :"
                color: Theme.inkMute
                font.family: Theme.textFamily
                font.pixelSize: 10
                textFormat: Text.PlainText
                bottomPadding: 4
            }

            Item {
                width: parent.width
                height: Math.max(tokenFrame.height, copy.implicitHeight)

                Rectangle {
                    id: tokenFrame
                    width: parent.width - 6 - copy.implicitWidth
                    height: token.implicitHeight + 8
                    color: Theme.css("#00000066")
                    border.width: 1
                    border.color: Theme.css("#5cf3ff33")
                    radius: 3

                    Text {
                        id: token
                        objectName: "empire-invite-token"
                        x: 8
                        y: 4
                        width: parent.width - 16
                        text: root.panel.inviteToken
                        color: Theme.cyan
                        font.family: Theme.textFamily
                        font.pixelSize: 11
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                    }
                }

                SolidButton {
                    id: copy
                    objectName: "empire-copy-btn"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    text: "Copier"
                    pixelSize: 10
                    horizontalPadding: 10
                    verticalPadding: 4
                    onClicked: root.panel.copyInvite()
                }
            }

            Text {
                objectName: "empire-copy-ok"
                visible: root.panel.copyOkVisible
                text: "Copié !"
                color: "#4ade80"
                font.family: Theme.textFamily
                font.pixelSize: 10
                textFormat: Text.PlainText
                topPadding: 4
            }
        }

        Text {
            objectName: "empire-invite-err"
            visible: root.panel.inviteErrorVisible
            width: parent.width
            text: root.panel.inviteError
            color: "#f87171"
            font.family: Theme.textFamily
            font.pixelSize: 10
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            topPadding: 6
        }
    }
}
