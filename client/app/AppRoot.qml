import QtQuick
import Velmora.App

// Fills the root container `app` with the screen the account flow shows. Each
// drawing builds the screen afresh: nothing typed on the previous one survives.
Item {
    id: root

    required property AccountFlow flow

    anchors.fill: parent

    Loader {
        id: screenLoader
        objectName: "screen-loader"
        anchors.fill: parent
        sourceComponent: root.componentFor(root.flow.screen)

        Connections {
            target: root.flow
            function onScreenChanged() {
                screenLoader.sourceComponent = undefined
                screenLoader.sourceComponent = root.componentFor(root.flow.screen)
            }
        }
    }

    function componentFor(screen) {
        switch (screen) {
        case "signIn": return signInComponent
        case "companySetup": return companyComponent
        case "game": return gameComponent
        default: return null
        }
    }

    Component { id: signInComponent; SignInScreen { flow: root.flow } }
    Component { id: companyComponent; CompanySetupScreen { flow: root.flow } }
    Component { id: gameComponent; GameLayout {} }
}
