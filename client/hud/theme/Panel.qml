import QtQuick
import Velmora.Theme

// The frosted, chamfered surface every HUD panel stands on. Content goes
// inside; `padding` keeps it off the edges.
Item {
    id: root

    property real cut: Theme.cut
    property real padding: 0
    // The drop shadow under the panel's edges (0, 8 px, blur 32 px, #00000059).
    property bool shadow: true
    default property alias content: contentArea.data

    // A pre-blurred nine-patch stretched to the panel: nothing is blurred per
    // frame. Its measures are those the image was painted with (panel_shadow.h):
    // 40 px beyond the panel, 56 px borders, 8 px down.
    BorderImage {
        objectName: "panel-shadow"
        visible: root.shadow
        x: -40
        y: -40 + 8
        width: root.width + 80
        height: root.height + 80
        source: "images/panel-shadow.png"
        border.left: 56
        border.top: 56
        border.right: 56
        border.bottom: 56
    }

    ShaderEffect {
        id: surface
        anchors.fill: parent

        readonly property size itemSize: Qt.size(width, height)
        readonly property real cut: root.cut
        readonly property real hasBackdrop: Theme.backdrop && Theme.backdrop.width > 0 ? 1 : 0
        readonly property var backdrop: Theme.backdrop ? Theme.backdrop : placeholder
        // Where the blurred scene lies in the window. It changes only when the
        // window is resized: the vertex shader maps each corner from its place
        // in the window, so moves and scrolling cost nothing here.
        readonly property rect backdropArea: {
            const b = Theme.backdrop
            const w = root.Window.width
            const h = root.Window.height
            if (!b || b.width <= 0 || b.height <= 0 || w <= 0 || h <= 0)
                return Qt.rect(0, 0, 1, 1)
            void b.x; void b.y; void b.width; void b.height
            const p = b.mapToItem(null, 0, 0)
            return Qt.rect(p.x / w, p.y / h, b.width / w, b.height / h)
        }

        vertexShader: "qrc:/Velmora/Theme/shaders/panel.vert.qsb"
        fragmentShader: "qrc:/Velmora/Theme/shaders/panel.frag.qsb"
    }

    // A texture to bind while there is no blurred view (the shader ignores it).
    ShaderEffectSource {
        id: placeholder
        width: 1
        height: 1
        visible: false
        sourceItem: Item { width: 1; height: 1 }
    }

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
