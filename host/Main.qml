import QtQuick
import QtQuick.Controls

// The one main window. `app` is the root container the client draws into.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Velmora"
    width: 1280
    height: 800
    minimumWidth: 1024
    minimumHeight: 600
    visible: true
    color: "#04060F"

    // The page defaults: light text on the dark background, a plain sans-serif.
    font.family: "sans-serif"
    palette.window: "#04060F"
    palette.windowText: "#E8F0FF"
    palette.text: "#E8F0FF"

    Rectangle {
        id: app
        objectName: "app"
        anchors.fill: parent
        anchors.margins: 0
        color: "#04060F"
        clip: true
    }
}
