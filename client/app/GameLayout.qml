import QtQuick

// The game screen's structure: the map fills the content area; three
// overlays above it let the pointer through until their parts fill them.
Item {
    id: layout
    objectName: "main-layout"

    // Where the 3D map's drawing area goes.
    property alias mapArea: tabMap

    Item {
        id: contentArea
        objectName: "content-area"
        anchors.fill: parent

        Item {
            id: tabMap
            objectName: "tab-map"
            anchors.fill: parent
        }
        Item {
            objectName: "admin-overlay"
            anchors.fill: parent
            visible: false
            enabled: false
            z: 50
        }
        Item {
            objectName: "tutorial-overlay"
            anchors.fill: parent
            visible: false
            enabled: false
            z: 45
        }
        Item {
            objectName: "base-build-overlay"
            anchors.fill: parent
            visible: false
            enabled: false
            z: 35
        }
    }
}
