import QtQuick
import QtQuick.Shapes
import Velmora.Theme

// A hexagonal badge with pointed top and bottom, holding one short text.
Item {
    id: root

    property string text
    property color fillColor: Theme.cyan
    // When set, a 135° gradient from `fillColor` to this colour.
    property color gradientEnd: "transparent"
    property int pixelSize: 12

    Shape {
        anchors.fill: parent
        // Smooth edges: drawn at twice the size and filtered down.
        layer.enabled: true
        layer.textureSize: Qt.size(Math.ceil(width * 2 * Screen.devicePixelRatio),
                                   Math.ceil(height * 2 * Screen.devicePixelRatio))
        layer.smooth: true
        ShapePath {
            strokeWidth: -1
            fillColor: root.fillColor
            fillGradient: root.gradientEnd.a > 0 ? gradient : null
            startX: root.width / 2; startY: 0
            PathLine { x: root.width; y: root.height * 0.25 }
            PathLine { x: root.width; y: root.height * 0.75 }
            PathLine { x: root.width / 2; y: root.height }
            PathLine { x: 0; y: root.height * 0.75 }
            PathLine { x: 0; y: root.height * 0.25 }
            PathLine { x: root.width / 2; y: 0 }
        }
    }

    LinearGradient {
        id: gradient
        x1: 0; y1: 0
        x2: root.width; y2: root.height
        GradientStop { position: 0; color: root.fillColor }
        GradientStop { position: 1; color: root.gradientEnd }
    }

    Text {
        anchors.centerIn: parent
        text: root.text
        color: "#000011"
        font.family: Theme.labelFamily
        font.pixelSize: root.pixelSize
        font.bold: true
        textFormat: Text.PlainText
    }
}
