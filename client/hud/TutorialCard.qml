import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.Theme
import Velmora.Hud

// The tutorial card in the upper-left corner of the game screen: progress,
// the current step and three buttons. Sizes in rem follow a 14 px base.
Item {
    id: root
    objectName: "tutorial-card"

    required property Tutorial tutorial
    readonly property real rem: 14

    x: tutorial.cardX
    y: tutorial.cardTop
    z: Theme.layerTutorial
    width: 320
    height: column.implicitHeight + 12 + 10

    RectangularGlow {
        anchors.fill: card
        anchors.topMargin: 10
        anchors.bottomMargin: -10
        glowRadius: 14
        cornerRadius: 10 + glowRadius
        color: Theme.css("#00000066")
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 10
        color: Theme.css("#060a14eb")
        border.width: 1
        border.color: Theme.css("#60a5fa59")
    }

    // The card takes the clicks that land on it.
    PointerSink {}

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24

        Item {
            width: parent.width
            height: 24
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Tutoriel"
                color: "#93c5fd"
                font.family: Theme.textFamily
                font.pixelSize: 0.72 * root.rem
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.72 * root.rem * 0.06
                font.weight: Font.DemiBold
            }
            TutorialButton {
                objectName: "btn-tutorial-close"
                anchors.right: parent.right
                width: 24
                height: 24
                radius: 6
                text: "✕"
                textColor: "#94a3b8"
                onClicked: root.tutorial.closeClicked()
            }
        }
        Item { width: 1; height: 8 }

        Text {
            objectName: "tutorial-progress-text"
            text: root.tutorial.progressText
            color: "#64748b"
            font.family: Theme.textFamily
            font.pixelSize: 0.66 * root.rem
        }
        Item { width: 1; height: 6 }

        Rectangle {
            objectName: "tutorial-progress-bar"
            width: parent.width
            height: 6
            radius: 3
            color: Theme.css("#94a3b840")
            Rectangle {
                objectName: "tutorial-progress-fill"
                readonly property int percent: root.tutorial.progressPercent
                height: parent.height
                width: parent.width * percent / 100
                radius: 3
                visible: percent > 0
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#38bdf8" }
                    GradientStop { position: 1; color: "#22c55e" }
                }
            }
        }
        Item { width: 1; height: 10 }

        Text {
            objectName: "tutorial-title"
            width: parent.width
            text: root.tutorial.title
            color: "#e2e8f0"
            font.family: Theme.textFamily
            font.pixelSize: 0.83 * root.rem
            font.bold: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Item { width: 1; height: 6 }

        Text {
            objectName: "tutorial-details"
            width: parent.width
            text: root.tutorial.details
            color: "#94a3b8"
            font.family: Theme.textFamily
            font.pixelSize: 0.73 * root.rem
            lineHeight: 1.55
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Item { width: 1; height: 10 }

        Row {
            width: parent.width
            spacing: 6
            TutorialButton {
                objectName: "btn-tutorial-prev"
                width: (parent.width - 6) / 2
                text: "Précédent"
                enabled: root.tutorial.prevEnabled
                textColor: enabled ? "#cbd5e1" : "#475569"
                onClicked: root.tutorial.prevClicked()
            }
            TutorialButton {
                objectName: "btn-tutorial-next"
                width: (parent.width - 6) / 2
                text: "Suivant"
                enabled: root.tutorial.nextEnabled
                borderColor: enabled ? "#22c55e" : "#334155"
                fillColor: enabled ? Theme.css("#22c55e33") : Theme.css("#0f172ab3")
                textColor: enabled ? "#86efac" : "#475569"
                onClicked: root.tutorial.nextClicked()
            }
        }
    }
}
