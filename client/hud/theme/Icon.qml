import QtQuick
import Velmora.Theme
import QtQuick.Shapes

// One line icon of the HUD's set, stroked in `color` at `size` pixels. An
// unknown key still takes up its square so that rows keep their alignment.
Item {
    id: root

    property string key
    property real size: 24
    property color color: Theme.ink

    readonly property string pathData: ThemeTools.iconPath(key)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        visible: root.pathData.length > 0
        // Multisampling gives the thin strokes smooth edges.
        layer.enabled: visible
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.6 * root.size / 24
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            scale: Qt.size(root.size / 24, root.size / 24)
            PathSvg { path: root.pathData }
        }
    }
}
