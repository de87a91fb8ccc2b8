import QtQuick
import Velmora.Theme

// A filled shape with its top-left and bottom-right corners cut at 45°,
// optionally outlined: buttons, badges, tabs.
ShaderEffect {
    property real cut: Theme.cutSmall
    property color fillColor: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0

    readonly property size itemSize: Qt.size(width, height)

    fragmentShader: "qrc:/Velmora/Theme/shaders/chamfer.frag.qsb"
}
