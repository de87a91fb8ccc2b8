import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Velmora.Theme
import Velmora.Hud

// The planet panel on the right: the planet's name and kind, its production
// per tick, deposits and facilities, and the buttons that leave surface mode.
// Hidden, it sits out of sight to the right and takes no clicks; shown, it
// slides in from the right.
Panel {
    id: root
    objectName: "hud-planet-panel"

    required property HudFrame hud
    // Class-like state: the panel is out of sight and takes no clicks.
    readonly property bool hidden: !hud || hud.planetPanelHidden
    readonly property var info: hud.planetPanel
    property real maxHeight: 600

    width: 360
    height: Math.min(maxHeight, inner.contentHeight)
    cut: Theme.cut
    visible: !hidden || slide.running
    enabled: !hidden
    transform: Translate { id: shift; x: root.hidden ? root.width * 1.2 : 0 }

    NumberAnimation { id: slide; target: shift; property: "x"; duration: 250 }
    // Slides only once built: the first look is the hidden one.
    property bool built: false
    Component.onCompleted: built = true
    onHiddenChanged: {
        if (!built)
            return
        slide.from = hidden ? 0 : width * 1.2
        slide.to = hidden ? width * 1.2 : 0
        slide.restart()
    }

    PointerSink {}

    // The small title that opens a filled cell.
    component MicroTitle: LabelText {
        pixelSize: 9
        color: Theme.inkMute
        bottomPadding: 6
    }

    // A statistics cell: a top rule over its content.
    // Its own rows stand 10 px in from each side.
    component StatCell: Column {
        width: parent.width
        bottomPadding: 8
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.css("#b4dcff14")
        }
        Item { width: 1; height: 8 }
    }

    Flickable {
        id: inner
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: HudScrollBar { insidePanel: true }

        Column {
            id: column
            width: inner.width
            spacing: 6

            Item {
                objectName: "pp-header"
                width: parent.width
                height: Math.max(nameBlock.implicitHeight, exit.height) + 20

                Column {
                    id: nameBlock
                    x: 14
                    y: 10
                    width: parent.width - 28 - exit.width - 8
                    spacing: 4
                    LabelText {
                        objectName: "pp-name"
                        width: parent.width
                        text: root.info.name
                        color: Theme.cyan
                        pixelSize: 16
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    LabelText {
                        objectName: "pp-type"
                        width: parent.width
                        text: root.info.kind
                        color: Theme.inkMute
                        pixelSize: 11
                        elide: Text.ElideRight
                    }
                }

                Item {
                    id: exit
                    objectName: "pp-exit"
                    readonly property string text: "← RETOUR"
                    readonly property bool hovered: exitArea.containsMouse
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    y: 10
                    width: exitLabel.implicitWidth + 16
                    height: exitLabel.implicitHeight + 8
                    Chamfer {
                        anchors.fill: parent
                        cut: Theme.cutButton
                        borderWidth: 1
                        borderColor: exit.hovered ? Theme.cyan : Theme.css("#b4dcff2e")
                        Behavior on borderColor { ColorAnimation { duration: 180 } }
                    }
                    LabelText {
                        id: exitLabel
                        anchors.centerIn: parent
                        text: exit.text
                        pixelSize: 9
                        spacingEm: 0.15
                        wrapMode: Text.NoWrap
                        color: exit.hovered ? Theme.cyan : Theme.inkDim
                        Behavior on color { ColorAnimation { duration: 180 } }
                    }
                    MouseArea {
                        id: exitArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.hud.exitSurfaceClicked()
                    }
                }
            }

            Column {
                objectName: "pp-stat-grid"
                x: 6
                width: parent.width - 12
                spacing: 4
                bottomPadding: 6

                StatCell {
                    objectName: "pp-production"
                    readonly property var rows: root.info.production || []
                    visible: root.info.filled === true
                    MicroTitle { x: 10; text: "Production / tick" }
                    Text {
                        x: 10
                        visible: root.info.hasStats !== true
                        text: "Aucune production"
                        color: Theme.css("#334e68")
                        font.pixelSize: 9
                        textFormat: Text.PlainText
                    }
                    Repeater {
                        model: parent.rows
                        Item {
                            objectName: "pp-stat-row"
                            required property var modelData
                            readonly property bool negative: modelData.negative
                            x: 10
                            width: parent.width - 20
                            height: sk.implicitHeight + 4
                            MonoText {
                                id: sk
                                objectName: "sk"
                                y: 2
                                text: parent.modelData.name
                                color: Theme.inkDim
                                font.pixelSize: 11
                            }
                            MonoText {
                                objectName: "sv"
                                y: 2
                                anchors.right: parent.right
                                text: parent.modelData.value
                                color: parent.negative ? Theme.danger : Theme.green
                                font.pixelSize: 11
                            }
                        }
                    }
                }

                StatCell {
                    objectName: "pp-resources"
                    readonly property var rows: root.info.resources || []
                    visible: rows.length > 0
                    MicroTitle { x: 10; text: "Ressources (noeuds)" }
                    Repeater {
                        model: parent.rows
                        Row {
                            id: resRow
                            objectName: "pp-res-row"
                            required property var modelData
                            x: 10
                            width: parent.width - 20
                            spacing: 6
                            topPadding: 2
                            bottomPadding: 2
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                key: parent.modelData.icon
                                size: 16
                                color: parent.modelData.color
                            }
                            HudText {
                                objectName: "pp-res-name"
                                anchors.verticalCenter: parent.verticalCenter
                                width: resRow.width - 16 - 3 * resRow.spacing - nodes.width - quality.width
                                text: parent.modelData.name
                                color: Theme.inkDim
                                font.pixelSize: 11
                                lineHeight: 1
                                elide: Text.ElideRight
                            }
                            HudText {
                                id: nodes
                                objectName: "pp-res-nodes"
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.modelData.nodes
                                color: Theme.ink
                                font.pixelSize: 11
                                lineHeight: 1
                            }
                            MonoText {
                                id: quality
                                objectName: "pp-res-qual"
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.modelData.quality
                                color: parent.modelData.color
                                font.pixelSize: 9
                            }
                        }
                    }
                }

                StatCell {
                    objectName: "pp-facilities"
                    readonly property var rows: root.info.facilities || []
                    visible: root.info.filled === true
                    MicroTitle {
                        x: 10
                        text: parent.rows.length > 0 ? "Installations (" + root.info.facilityCount + ")"
                                                     : "Installations"
                    }
                    Text {
                        x: 10
                        visible: parent.rows.length === 0
                        text: "Aucune installation."
                        color: Theme.css("#334e68")
                        font.pixelSize: 9
                        font.italic: true
                        textFormat: Text.PlainText
                    }
                    // The rows keep 2 px above and below them. Margins that
                    // meet merge: rows stand 2 px apart, the first one takes
                    // the title's 6 px, the last stands 2 px over the cell's end.
                    Column {
                        id: facList
                        x: 10
                        width: parent.width - 20
                        spacing: 2
                        bottomPadding: parent.rows.length > 0 ? 2 : 0
                        Repeater {
                            model: facList.parent.rows
                            Rectangle {
                                id: facRow
                                objectName: "pp-fac-item"
                                required property var modelData
                                // Class-like state: a facility of the group is idle.
                                readonly property bool warn: modelData.warn
                                width: facList.width
                                height: facLine.implicitHeight + 10
                                radius: 2
                                color: facArea.containsMouse ? Theme.css("#5cf3ff0f") : "transparent"
                                MouseArea { id: facArea; anchors.fill: parent; hoverEnabled: true }
                                Row {
                                    id: facLine
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 16
                                    spacing: 8
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 8; height: 8; radius: 4
                                        color: facRow.modelData.color
                                    }
                                    HudText {
                                        objectName: "pp-fac-name"
                                        anchors.verticalCenter: parent.verticalCenter
                                        // The free width: a hidden badge takes
                                        // neither room nor a gap in the row.
                                        width: facLine.width - 8 - status.implicitWidth
                                               - (badge.visible ? badge.width + 3 * facLine.spacing
                                                                : 2 * facLine.spacing)
                                        text: facRow.modelData.name
                                        color: Theme.ink
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        // Line height as a multiple of the type
                                        // size, not of the font's own line.
                                        lineHeightMode: Text.FixedHeight
                                        lineHeight: font.pixelSize * Theme.textLineHeight
                                        elide: Text.ElideRight
                                    }
                                    Item {
                                        id: badge
                                        objectName: "pp-fac-count"
                                        readonly property string text: "×" + facRow.modelData.count
                                        visible: facRow.modelData.count > 1
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: badgeText.implicitWidth + 10
                                        height: badgeText.implicitHeight + 2
                                        Chamfer {
                                            anchors.fill: parent
                                            cut: Theme.cutBadge
                                            borderWidth: 1
                                            borderColor: Theme.css("#ffb84d66")
                                        }
                                        MonoText {
                                            id: badgeText
                                            anchors.centerIn: parent
                                            text: badge.text
                                            color: Theme.amber
                                            font.pixelSize: 9
                                            font.bold: true
                                        }
                                    }
                                    HudText {
                                        id: status
                                        objectName: "pp-fac-status"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: facRow.warn ? "▲ Alerte" : "● Actif"
                                        color: facRow.warn ? Theme.amber : Theme.green
                                        font.pixelSize: 10
                                        lineHeightMode: Text.FixedHeight
                                        lineHeight: font.pixelSize * Theme.textLineHeight
                                    }
                                }
                            }
                        }
                    }
                }
            }

            HudButton {
                id: surfaceButton
                objectName: "pp-enter-surface"
                x: 6
                width: parent.width - 12
                text: root.hud.surfaceButtonText
                textColor: Theme.cyan
                fillColor: hovered ? Theme.css("#5cf3ff1a") : "transparent"
                borderColor: Theme.css("#5cf3ff66")
                borderWidth: 1
                cut: Theme.cutSurfaceButton
                pixelSize: 11
                spacingEm: 0.2
                verticalPadding: 10
                onClicked: root.hud.surfaceButtonClicked()
            }
            Item { width: 1; height: 2 }
        }
    }
}
