import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Velmora.Theme
import Velmora.Hud

// The build palette on the left: a title, the facility cards under their
// categories, then "DÉMOLIR" and "← SURFACE". Slides in while open, slides
// out while closing. The states and the rules are the HUD frame's.
Panel {
    id: root
    objectName: "hud-build-palette"

    required property HudFrame hud
    // Class-like states.
    readonly property bool open: hud.paletteState === "open"
    readonly property bool closing: hud.paletteState === "closing"
    property real maxHeight: 600

    width: 250
    height: Math.min(maxHeight, inner.contentHeight)
    cut: Theme.cut
    visible: open || closing
    transform: Translate { id: shift }

    onOpenChanged: if (open) { slideOut.stop(); slideIn.restart() }
    onClosingChanged: if (closing) { slideIn.stop(); slideOut.restart() }

    NumberAnimation {
        id: slideIn
        target: shift; property: "x"; from: -root.width * 1.2; to: 0; duration: 220
        easing.type: Easing.OutCubic
    }
    SequentialAnimation {
        id: slideOut
        NumberAnimation {
            target: shift; property: "x"; to: -root.width * 1.2; duration: 200
            easing.type: Easing.InCubic
        }
        ScriptAction { script: root.hud.finishPaletteClosing() }
    }

    PointerSink {}

    // A footer button: full width, centred icon and capitals, 8 px chamfer.
    component ActionButton: Item {
        id: button

        property string text
        property string iconKey
        property color textColor: Theme.inkDim
        property color borderColor: Theme.css("#b4dcff24")
        property color fillColor: "transparent"
        readonly property bool hovered: area.containsMouse

        signal clicked()

        width: parent.width
        implicitHeight: row.implicitHeight + 14

        Chamfer {
            anchors.fill: parent
            cut: Theme.cutSmall
            borderWidth: 1
            borderColor: button.borderColor
            fillColor: button.fillColor
            Behavior on borderColor { ColorAnimation { duration: 150 } }
            Behavior on fillColor { ColorAnimation { duration: 150 } }
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: button.iconKey.length > 0
                key: button.iconKey
                size: 12
                color: Theme.danger
                anchors.verticalCenter: parent.verticalCenter
            }
            LabelText {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                pixelSize: 9
                spacingEm: 0.14
                color: button.textColor
                Behavior on color { ColorAnimation { duration: 150 } }
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    // A facility card: icon, name and description, cost (behind a lock mark
    // when research unlocks it).
    component BuildCard: Item {
        id: card
        objectName: "hud-build-card"

        required property var modelData
        readonly property string dataFacType: modelData.type
        // Class-like states: a locked card is never selected; while anything
        // is selected (demolish mode included) the other cards are dimmed.
        readonly property bool locked: root.hud.lockedTypes.indexOf(dataFacType) >= 0
        readonly property bool selected: !locked && root.hud.paletteSelection === dataFacType
        readonly property bool dimmed: root.hud.paletteSelection !== "" && !selected
        readonly property bool hovered: area.containsMouse && !locked

        width: parent.width
        implicitHeight: cardRow.implicitHeight + 14
        opacity: locked ? 0.4 : dimmed && !selected ? 0.35 : 1
        transform: Translate { y: card.hovered ? -1 : 0; Behavior on y { NumberAnimation { duration: 150 } } }
        Behavior on opacity { NumberAnimation { duration: 150 } }

        RectangularGlow {
            anchors.fill: parent
            glowRadius: 6
            spread: 0
            cornerRadius: 6
            color: Theme.css("#5cf3ff33")
            opacity: card.selected ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
        Chamfer {
            anchors.fill: parent
            cut: Theme.cutSmall
            borderWidth: 1
            fillColor: card.selected ? Theme.css("#5cf3ff1f") : card.hovered ? Theme.css("#5cf3ff14") : "transparent"
            borderColor: card.selected ? Theme.cyan : card.hovered ? Theme.css("#5cf3ff4d") : Theme.css("#b4dcff1f")
            Behavior on fillColor { ColorAnimation { duration: 150 } }
            Behavior on borderColor { ColorAnimation { duration: 150 } }
        }

        Row {
            id: cardRow
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Icon {
                objectName: "bc-icon"
                anchors.verticalCenter: parent.verticalCenter
                key: card.modelData.icon
                size: 20
                color: card.modelData.color
            }
            Column {
                objectName: "bc-info"
                anchors.verticalCenter: parent.verticalCenter
                width: cardRow.width - 20 - cost.width - 2 * cardRow.spacing
                Text {
                    objectName: "bc-name"
                    width: parent.width
                    text: card.modelData.label
                    color: Theme.ink
                    font.family: Theme.textFamily
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    lineHeight: 1.2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "bc-prod"
                    width: parent.width
                    text: card.modelData.prod
                    color: Theme.inkDim
                    font.family: Theme.textFamily
                    font.pixelSize: 9
                    lineHeight: 1.2
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
            Row {
                id: cost
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                // The lock mark and a blank in the cost's own type before the
                // amount. Hidden while unlocked, the mark keeps its place.
                Row {
                    visible: card.modelData.lockable
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "bc-lock"
                        readonly property bool hidden: !card.locked
                        opacity: hidden ? 0 : 0.7
                        anchors.verticalCenter: parent.verticalCenter
                        text: "🔒"
                        font.pixelSize: 9
                        textFormat: Text.PlainText
                    }
                    MonoText {
                        objectName: "bc-lock-blank"
                        anchors.verticalCenter: parent.verticalCenter
                        text: " "
                        font.pixelSize: 9
                        font.bold: true
                    }
                }
                MonoText {
                    objectName: "bc-cost"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.modelData.cost
                    color: Theme.amber
                    font.pixelSize: 9
                    font.bold: true
                }
            }
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: card.locked ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.hud.cardClicked(card.dataFacType)
        }
    }

    Flickable {
        id: inner
        objectName: "bp-inner"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: HudScrollBar { insidePanel: true }

        Column {
            id: column
            x: 12
            y: 10
            width: inner.width - 24
            spacing: 2

            LabelText {
                objectName: "bp-title"
                text: "CONSTRUCTION"
                color: Theme.cyan
                pixelSize: 11
                bottomPadding: 4
            }

            Repeater {
                model: root.hud.paletteCards
                Column {
                    id: entry
                    required property var modelData
                    required property int index
                    width: column.width
                    spacing: 2

                    // The category label before the first card of each category.
                    Item {
                        objectName: "bp-cat-label"
                        readonly property string text: label.text
                        visible: entry.index === 0
                                 || root.hud.paletteCards[entry.index - 1].category !== entry.modelData.category
                        width: parent.width
                        height: label.implicitHeight + 4
                        Rectangle {
                            y: 4
                            width: parent.width
                            height: 1
                            color: Theme.css("#b4dcff0f")
                        }
                        LabelText {
                            id: label
                            y: 4
                            text: entry.modelData.category
                            pixelSize: 8
                            color: Theme.inkMute
                            topPadding: 10
                            bottomPadding: 3
                        }
                    }
                    BuildCard {
                        modelData: entry.modelData
                    }
                }
            }

            Item {
                objectName: "bp-footer"
                width: parent.width
                height: footer.implicitHeight + 6
                Rectangle {
                    y: 6
                    width: parent.width
                    height: 1
                    color: Theme.css("#b4dcff14")
                }
                Column {
                    id: footer
                    y: 6
                    width: parent.width
                    topPadding: 10
                    bottomPadding: 2
                    spacing: 4

                    ActionButton {
                        objectName: "hud-demolish-btn"
                        // Class-like state: demolish mode is on.
                        readonly property bool active: root.hud.demolishActive
                        text: "DÉMOLIR"
                        iconKey: "alert"
                        textColor: Theme.danger
                        borderColor: hovered || active ? Theme.danger : Theme.css("#ff6b6b40")
                        fillColor: hovered || active ? Theme.css("#ff6b6b1f") : "transparent"
                        onClicked: root.hud.demolishClicked()
                    }
                    ActionButton {
                        objectName: "hud-exit-surface"
                        text: "← SURFACE"
                        textColor: hovered ? Theme.cyan : Theme.inkDim
                        borderColor: hovered ? Theme.css("#5cf3ff4d") : Theme.css("#b4dcff24")
                        onClicked: root.hud.exitSurfaceClicked()
                    }
                }
            }
        }
    }
}
