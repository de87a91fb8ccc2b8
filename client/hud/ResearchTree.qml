import QtQuick
import Velmora.Theme
import Velmora.Hud

// The technology tree: a 480 × 500 area centred in the research panel's body,
// its edges painted behind the nodes. Made once per installation; drawings
// change the nodes in place.
Item {
    id: root

    required property ResearchPanel panel

    implicitWidth: area.width
    implicitHeight: area.height

    Item {
        id: area
        objectName: "rt-tree"
        width: 480
        height: 500
        x: Math.round((root.width - width) / 2)

        // Takes no clicks and may paint past the area's edges.
        ResearchEdges {
            objectName: "rt-edges"
            anchors.fill: parent
            panel: root.panel
        }

        Repeater {
            model: root.panel.nodes
            TechNode {
                required property QtObject modelData
                node: modelData
                panel: root.panel
            }
        }
    }
}
