import QtQuick
import QtQuick.Shapes
import Velmora.Theme

// The full-window background of the sign-in and company screens: the page
// colour with a faint cyan glow from the top centre and a violet one low right.
Rectangle {
    color: Theme.bg0

    Shape {
        id: glows
        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glows.width / 2; centerY: 0
                focalX: glows.width / 2; focalY: 0
                centerRadius: Math.max(glows.width, glows.height) * 0.6
                GradientStop { position: 0; color: Qt.rgba(0x5c / 255, 0xf3 / 255, 1, 0.04) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: glows.width; y: 0 }
            PathLine { x: glows.width; y: glows.height }
            PathLine { x: 0; y: glows.height }
            PathLine { x: 0; y: 0 }
        }
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glows.width * 0.8; centerY: glows.height * 0.8
                focalX: glows.width * 0.8; focalY: glows.height * 0.8
                centerRadius: Math.max(glows.width, glows.height) * 0.5
                GradientStop { position: 0; color: Qt.rgba(0xb7 / 255, 0x94 / 255, 1, 0.03) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: glows.width; y: 0 }
            PathLine { x: glows.width; y: glows.height }
            PathLine { x: 0; y: glows.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
