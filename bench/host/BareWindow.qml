import QtQuick

// The least a Qt Quick window can show: the client's window size and
// background, one rectangle.
Window {
    title: "Bare window"
    width: 1280
    height: 800
    visible: true
    color: "#04060F"

    Rectangle {
        anchors.centerIn: parent
        width: 200
        height: 120
        color: "#1C2A44"
    }
}
