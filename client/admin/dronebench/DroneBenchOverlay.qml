import QtQuick
import QtQuick.Controls.Basic
import Velmora.Theme
import Velmora.World
import Velmora.DroneBench

// The drone calibration bench over the whole window: the bench's 3D view on
// the left, the panel of sliders on the right. Drawn from the controller's
// values; every change goes back to it. Nothing under the overlay takes the
// pointer while it is shown.
Rectangle {
    id: root
    objectName: "drone-cal-overlay"

    required property DroneBench bench
    // Sizes in rem follow a 14 px base.
    readonly property real rem: 14
    readonly property color accent: "#c084fc"

    anchors.fill: parent
    color: Qt.rgba(2 / 255, 3 / 255, 8 / 255, 0.95)

    PointerSink {}

    Item {
        id: canvasWrap
        objectName: "drone-cal-canvas-wrap"
        x: 0
        y: 0
        width: Math.max(0, root.width - panel.width)
        height: root.height

        WorldView {
            objectName: "drone-cal-canvas"
            anchors.fill: parent
        }
    }

    // A slider row: label, slider, value.
    component SliderRow: Row {
        id: row
        required property var modelData
        readonly property var entry: modelData
        readonly property string key: entry.key
        width: parent ? parent.width : 0
        height: 18
        spacing: 8

        Text {
            width: 60
            height: parent.height
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: row.entry.label
            color: Theme.inkDim
            font.family: Theme.textFamily
            font.pixelSize: 0.64 * root.rem
            textFormat: Text.PlainText
        }
        Slider {
            id: slider
            objectName: "drone-cal-slider"
            // The calibration field this slider edits.
            readonly property string dataKey: row.key
            width: row.width - 60 - valueText.width - 2 * row.spacing
            height: 18
            padding: 0
            from: row.entry.minimum
            to: row.entry.maximum
            stepSize: row.entry.step
            snapMode: Slider.SnapAlways
            value: root.bench.values[row.key]
            onMoved: root.bench.setSliderValue(row.key, value)

            background: Item {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: 4
                Rectangle {
                    anchors.fill: parent
                    radius: 2
                    color: "#2a2f45"
                }
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: root.accent
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 12
                height: 12
                radius: 6
                color: root.accent
                border.color: "#ffffff"
                border.width: slider.pressed ? 1 : 0
            }
        }
        Text {
            id: valueText
            objectName: "cal-val-" + row.key
            width: Math.max(42, implicitWidth)
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: root.bench.valueTexts[row.key] || ""
            color: root.accent
            font.family: Theme.monoFamily
            font.pixelSize: 0.62 * root.rem
            textFormat: Text.PlainText
        }
    }

    // A note line of the panel.
    component Note: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        color: Theme.inkMute
        font.family: Theme.textFamily
        font.pixelSize: 0.62 * root.rem
        textFormat: Text.PlainText
    }

    // A button of the panel; the primary one is filled with the accent.
    component BenchButton: Rectangle {
        id: button
        property string label
        property bool primary: false
        signal clicked()
        height: 30
        radius: 4
        color: primary ? (area.containsMouse ? "#cf9dfd" : root.accent) : (area.containsMouse ? "#1a2036" : "transparent")
        border.width: 1
        border.color: primary ? root.accent : "#333333"
        Text {
            anchors.centerIn: parent
            text: button.label
            color: button.primary ? "#0a0e1c" : "#cccccc"
            font.family: Theme.textFamily
            font.pixelSize: 0.8 * root.rem
            font.bold: button.primary
            textFormat: Text.PlainText
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    Rectangle {
        id: panel
        objectName: "drone-cal-panel"
        anchors.right: parent.right
        width: 340
        height: parent.height
        color: Qt.rgba(10 / 255, 14 / 255, 28 / 255, 0.96)

        Rectangle {
            width: 1
            height: parent.height
            color: Qt.rgba(192 / 255, 132 / 255, 252 / 255, 0.3)
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.leftMargin: 1
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: HudScrollBar {}

            Column {
                id: column
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 10

                Item {
                    width: parent.width
                    height: 26
                    Text {
                        objectName: "drone-cal-title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Calibration Drone"
                        color: root.accent
                        font.family: Theme.textFamily
                        font.pixelSize: 0.8 * root.rem
                        font.bold: true
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.8 * root.rem * 0.06
                        textFormat: Text.PlainText
                    }
                    Rectangle {
                        objectName: "drone-cal-close"
                        anchors.right: parent.right
                        width: 26
                        height: 26
                        radius: 4
                        color: closeArea.containsMouse ? "#1a2036" : "transparent"
                        border.width: 1
                        border.color: "#333333"
                        signal clicked()
                        onClicked: root.bench.close()
                        Text {
                            anchors.centerIn: parent
                            text: "✕"
                            color: "#888888"
                            font.pixelSize: root.rem
                            textFormat: Text.PlainText
                        }
                        MouseArea {
                            id: closeArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: parent.clicked()
                        }
                    }
                }

                Note {
                    text: "Deux tentes reliées — drone figé au centre. Ajuste puis sauvegarde."
                }

                Repeater {
                    model: root.bench.sliderTable.slice(0, 6)
                    delegate: SliderRow {}
                }

                // 4 px above, a faint rule with 6 px under it.
                Item {
                    width: parent.width
                    height: 4 + 1 + 6 + offsetNote.implicitHeight
                    Rectangle {
                        y: 4
                        width: parent.width
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.06)
                    }
                    Note {
                        id: offsetNote
                        y: 4 + 1 + 6
                        text: "Offset position (local)"
                    }
                }

                Repeater {
                    model: root.bench.sliderTable.slice(6)
                    delegate: SliderRow {}
                }

                Item {
                    width: parent.width
                    height: 4 + 30
                    Row {
                        y: 4
                        width: parent.width
                        spacing: 6
                        BenchButton {
                            objectName: "drone-cal-reset"
                            width: (parent.width - 6) / 2
                            label: "Reset"
                            onClicked: root.bench.reset()
                        }
                        BenchButton {
                            objectName: "drone-cal-save"
                            width: (parent.width - 6) / 2
                            label: "Sauvegarder"
                            primary: true
                            onClicked: root.bench.save()
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: 4 + 48
                    TextArea {
                        objectName: "drone-cal-preset"
                        y: 4
                        width: parent.width
                        height: 48
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        padding: 6
                        text: root.bench.presetText
                        color: "#bae6fd"
                        textFormat: TextEdit.PlainText
                        font.family: Theme.monoFamily
                        font.pixelSize: 0.62 * root.rem
                        background: Rectangle {
                            color: "#070d16"
                            radius: 4
                            border.width: 1
                            border.color: "#1e3a5f"
                        }
                    }
                }
            }
        }
    }
}
