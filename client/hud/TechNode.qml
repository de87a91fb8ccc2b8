import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.Theme
import Velmora.Hud

// One technology of the tree on a frosted, chamfered node: acquired, can be
// bought now, too dear, or waiting for a prerequisite. Only a node that can be
// bought takes the click; every node lifts a little under the pointer.
Item {
    id: root
    objectName: "rt-node"

    required property QtObject node
    required property ResearchPanel panel

    // Class-like state: "rt-done", "rt-available", "rt-poor" or "rt-locked".
    readonly property string status: node.status
    readonly property string dataTechId: node.techId
    readonly property bool done: status === "rt-done"
    readonly property bool available: status === "rt-available"
    readonly property bool hovered: mouse.containsMouse

    x: node.x
    y: node.y
    width: 220
    height: Math.max(140, 14 + top.height + 6 + desc.height + 6 + footer.height + 14)
    opacity: status === "rt-locked" ? 0.55 : 1

    transform: Translate {
        id: lift
        y: root.hovered ? -2 : 0
        Behavior on y { NumberAnimation { duration: 150 } }
    }

    RectangularGlow {
        anchors.fill: parent
        visible: root.done || root.available
        glowRadius: root.done ? 12 : 14
        spread: 0
        cornerRadius: glowRadius
        color: root.done ? Theme.css("#6cf08a2e") : Theme.css("#5cf3ff2e")
    }

    Panel {
        anchors.fill: parent
        cut: Theme.cut
    }

    // The status border over the panel's own, and the inner ring of a node
    // that can be bought.
    Chamfer {
        anchors.fill: parent
        visible: root.done || root.available
        cut: Theme.cut
        borderWidth: 1
        borderColor: root.done ? Theme.green : Theme.cyan
    }
    Chamfer {
        anchors.fill: parent
        anchors.margins: 1
        visible: root.available
        cut: Theme.cut - 1
        borderWidth: 1
        borderColor: Theme.css("#5cf3ff1f")
    }

    Row {
        id: top
        objectName: "rt-top"
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 8

        Icon {
            key: "research"
            size: 28
            color: root.done ? Theme.green : root.available ? Theme.cyan : Theme.inkMute
        }
        Column {
            objectName: "rt-info"
            width: top.width - 28 - top.spacing - (check.visible ? check.width + top.spacing : 0)
            Text {
                objectName: "rt-name"
                width: parent.width
                text: root.node.name
                color: Theme.ink
                font.family: Theme.labelFamily
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            MonoText {
                objectName: "rt-code"
                width: parent.width
                text: root.node.code
                color: Theme.inkMute
                font.pixelSize: 9
                font.letterSpacing: 9 * 0.18
                elide: Text.ElideRight
            }
        }
        Text {
            id: check
            objectName: "rt-check"
            visible: root.done
            text: "✓"
            color: Theme.green
            font.pixelSize: 14
            font.bold: true
            textFormat: Text.PlainText
        }
    }

    HudText {
        id: desc
        objectName: "rt-desc"
        x: 14
        y: top.y + top.height + 6
        width: parent.width - 28
        text: root.node.description
        color: Theme.inkDim
        font.pixelSize: 11
        lineHeightMode: Text.FixedHeight
        lineHeight: 11 * 1.35
        wrapMode: Text.Wrap
    }

    // Pushed to the bottom of the node, its ends apart.
    Item {
        id: footer
        objectName: "rt-footer"
        x: 14
        width: parent.width - 28
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        height: Math.max(badge.visible ? badge.height : 0, cost.visible ? cost.implicitHeight : 0,
                         cta.visible ? cta.implicitHeight : 0)

        Item {
            id: badge
            objectName: "rt-badge-done"
            readonly property string text: "ACQUIS"
            visible: root.done
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 4
            Chamfer {
                anchors.fill: parent
                cut: Theme.cutBadge
                borderWidth: 1
                borderColor: Theme.css("#6cf08a66")
            }
            LabelText {
                id: badgeText
                anchors.centerIn: parent
                text: badge.text
                color: Theme.green
                pixelSize: 9
                spacingEm: 0.15
            }
        }

        MonoText {
            id: cost
            objectName: "rt-cost"
            // Class-like state: the balance is below the cost.
            readonly property bool costPoor: root.node.costPoor
            visible: !root.done
            anchors.verticalCenter: parent.verticalCenter
            text: root.node.costText
            color: costPoor ? Theme.danger : Theme.amber
            font.pixelSize: 11
            font.bold: true
        }

        LabelText {
            id: cta
            objectName: "rt-cta"
            visible: root.available
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "RECHERCHER →"
            color: Theme.cyan
            pixelSize: 10
            spacingEm: 0.15
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.available ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.panel.nodeClicked(root.node.techId)
    }
}
