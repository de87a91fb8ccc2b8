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
        // Drawn at twice the size and filtered down, which gives the thin
        // strokes smooth edges (four samples a pixel, as multisampling would,
        // without a multisampled buffer to resolve at every change).
        layer.enabled: visible
        layer.textureSize: Qt.size(Math.ceil(width * 2 * Screen.devicePixelRatio),
                                   Math.ceil(height * 2 * Screen.devicePixelRatio))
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
