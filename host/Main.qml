import QtQuick

// The one main window. `app` is the root container the client draws into.
Window {
    id: window
    objectName: "main"
    title: "Velmora"
    width: 1280
    height: 800
    minimumWidth: 1024
    minimumHeight: 600
    visible: true
    color: "#04060F"

    // The minimum is a hint that window managers honour; without one (or on a
    // programmatic resize) the window holds the line itself.
    onWidthChanged: if (width < minimumWidth) width = minimumWidth
    onHeightChanged: if (height < minimumHeight) height = minimumHeight

    // The window's own colour is the page background: a filled container
    // would paint the whole window once more under the map at every frame.
    Item {
        id: app
        objectName: "app"
        anchors.fill: parent
        anchors.margins: 0
        clip: true

        // Page defaults for what the client draws inside: light ink on the
        // dark background (the application font is a plain sans-serif).
        readonly property color textColor: "#E8F0FF"
    }
}
