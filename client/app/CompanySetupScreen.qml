import QtQuick
import Velmora.Theme
import Velmora.App

// The company-setup screen: the player names the empire once.
ScreenBackdrop {
    id: screen

    required property AccountFlow flow

    Panel {
        objectName: "login-box"
        anchors.centerIn: parent
        width: 380
        height: content.implicitHeight + 64
        padding: 32

        Column {
            id: content
            width: parent.width
            spacing: 16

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
                    text: "Bienvenue, commandant. Nommez votre empire."
                    color: Theme.inkMute
                    font.family: Theme.textFamily
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                }
            }

            FormField {
                id: companyName
                fieldName: "inp-company"
                label: "Nom de la company"
                placeholderText: "ex: Orion Industries"
                maximumLength: 60
                onAccepted: screen.flow.submitCompany(companyName.text)
            }

            LoginButton {
                objectName: "btn-create-company"
                text: "Fonder l'empire"
                enabled: !screen.flow.companyBusy
                onClicked: screen.flow.submitCompany(companyName.text)
            }

            Text {
                objectName: "setup-error"
                width: parent.width
                height: Math.max(16, implicitHeight)
                horizontalAlignment: Text.AlignHCenter
                text: screen.flow.setupError
                color: Theme.danger
                font.family: Theme.textFamily
                font.pixelSize: 11
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
        }
    }
}
