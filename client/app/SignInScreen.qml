import QtQuick
import QtQuick.Controls.Basic
import Velmora.Theme
import Velmora.App

// The sign-in screen: one centred panel with the language selector, the
// title, three tabs (sign in, create an account, join an empire), the form of
// the current mode and the error line.
ScreenBackdrop {
    id: screen

    required property AccountFlow flow

    readonly property string emailPlaceholder: "commandant@exemple.fr"
    readonly property string passwordPlaceholder: "••••••••"

    Panel {
        id: box
        objectName: "login-box"
        anchors.centerIn: parent
        width: 380
        height: content.implicitHeight + 64
        cut: Theme.cut
        padding: 32

        Column {
            id: content
            width: parent.width
            spacing: 16

            // Language row.
            Row {
                anchors.right: parent.right
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Lang"
                    color: Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 11
                    textFormat: Text.PlainText
                }
                ComboBox {
                    id: localeSelector
                    objectName: "sel-locale-login"
                    width: 64
                    height: 24
                    font.family: Theme.textFamily
                    font.pixelSize: 11
                    textRole: "label"
                    valueRole: "value"
                    model: [{ label: "FR", value: "fr" }, { label: "EN", value: "en" }]
                    currentIndex: screen.flow.locale === "en" ? 1 : 0
                    onActivated: screen.flow.changeLocale(currentValue)
                    background: Rectangle {
                        color: Theme.fieldFill
                        radius: 2
                        border.width: 1
                        border.color: localeSelector.activeFocus ? Theme.cyan : Theme.panelBorder
                    }
                    contentItem: Text {
                        leftPadding: 8
                        text: localeSelector.displayText
                        color: Theme.ink
                        font: localeSelector.font
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                    }
                }
            }

            // Title and subtitle, 8 px closer to each other than the rows.
            Column {
                width: parent.width
                spacing: 8
                LabelText {
                    objectName: "login-title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Korvane"
                    pixelSize: 22
                    spacingEm: 0.22
                    font.weight: Font.Bold
                    color: Theme.cyan
                }
                Text {
                    objectName: "login-subtitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Gérez votre empire minier interstellaire"
                    color: Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                }
            }

            // Tabs.
            Item {
                width: parent.width
                height: 30
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Qt.rgba(0x5c / 255, 0xf3 / 255, 1, 0.15)
                }
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: [
                            { tab: "login", label: "Connexion" },
                            { tab: "register", label: "Créer un compte" },
                            { tab: "join", label: "Rejoindre" }
                        ]
                        delegate: Item {
                            id: tabItem
                            objectName: "login-tab"
                            required property var modelData
                            readonly property string dataTab: modelData.tab
                            readonly property bool active: screen.flow.mode === dataTab
                            width: parent.width / 3
                            height: parent.height

                            Text {
                                anchors.centerIn: parent
                                text: tabItem.modelData.label
                                color: tabItem.active ? Theme.cyan : Theme.inkMute
                                font.family: Theme.labelFamily
                                font.pixelSize: 10
                                font.weight: Font.DemiBold
                                font.capitalization: Font.AllUppercase
                                font.letterSpacing: 10 * 0.12
                                textFormat: Text.PlainText
                            }
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 2
                                color: tabItem.active ? Theme.cyan : "transparent"
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: screen.flow.setMode(tabItem.dataTab)
                            }
                        }
                    }
                }
            }

            // Sign-in form.
            Column {
                objectName: "form-login"
                width: parent.width
                spacing: 16
                visible: screen.flow.mode === "login"

                FormField {
                    id: loginEmail
                    fieldName: "inp-user"
                    label: screen.flow.texts.email
                    placeholderText: screen.emailPlaceholder
                }
                FormField {
                    id: loginPassword
                    fieldName: "inp-pass"
                    label: screen.flow.texts.password
                    placeholderText: screen.passwordPlaceholder
                    echoMode: TextInput.Password
                    onAccepted: screen.flow.submitLogin(loginEmail.text, loginPassword.text)
                }
                LoginButton {
                    objectName: "btn-login"
                    text: screen.flow.texts.login
                    onClicked: screen.flow.submitLogin(loginEmail.text, loginPassword.text)
                }
            }

            // Account form.
            Column {
                objectName: "form-register"
                width: parent.width
                spacing: 16
                visible: screen.flow.mode === "register"

                FormField {
                    id: regUsername
                    fieldName: "reg-username"
                    label: "Pseudo"
                    placeholderText: "CommandantOrion"
                }
                FormField {
                    id: regEmail
                    fieldName: "reg-email"
                    label: screen.flow.texts.email
                    placeholderText: screen.emailPlaceholder
                }
                FormField {
                    id: regPassword
                    fieldName: "reg-pass"
                    label: screen.flow.texts.password
                    placeholderText: screen.passwordPlaceholder
                    echoMode: TextInput.Password
                }
                FormField {
                    id: regConfirmation
                    fieldName: "reg-pass2"
                    label: "Confirmer le mot de passe"
                    placeholderText: screen.passwordPlaceholder
                    echoMode: TextInput.Password
                    onAccepted: screen.flow.submitRegister(regUsername.text, regEmail.text, regPassword.text,
                                                           regConfirmation.text)
                }
                LoginButton {
                    objectName: "btn-register"
                    text: "Créer le compte"
                    onClicked: screen.flow.submitRegister(regUsername.text, regEmail.text, regPassword.text,
                                                          regConfirmation.text)
                }
            }

            // Join form (Enter does nothing here).
            Column {
                objectName: "form-join"
                width: parent.width
                spacing: 16
                visible: screen.flow.mode === "join"

                Text {
                    width: parent.width
                    text: "Connecte-toi d'abord, puis colle le code d'invitation reçu de ton allié."
                    color: Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 11
                    lineHeight: 1.5
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                }
                FormField {
                    id: joinEmail
                    fieldName: "join-email"
                    label: screen.flow.texts.email
                    placeholderText: screen.emailPlaceholder
                }
                FormField {
                    id: joinPassword
                    fieldName: "join-pass"
                    label: screen.flow.texts.password
                    placeholderText: screen.passwordPlaceholder
                    echoMode: TextInput.Password
                }
                FormField {
                    id: joinToken
                    fieldName: "join-token"
                    label: "Code d'invitation"
                    placeholderText: "ex: k7q2m9xa"
                }
                LoginButton {
                    objectName: "btn-join"
                    text: "Se connecter & rejoindre"
                    onClicked: screen.flow.submitJoin(joinEmail.text, joinPassword.text, joinToken.text)
                }
            }

            Text {
                objectName: "login-error"
                width: parent.width
                height: Math.max(16, implicitHeight)
                horizontalAlignment: Text.AlignHCenter
                text: screen.flow.loginError
                color: Theme.danger
                font.family: Theme.textFamily
                font.pixelSize: 11
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
        }
    }
}
