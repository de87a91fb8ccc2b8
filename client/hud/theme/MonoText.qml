import QtQuick
import Velmora.Theme

// Figures: JetBrains Mono.
Text {
    color: Theme.ink
    font.family: Theme.monoFamily
    font.pixelSize: 12
    textFormat: Text.PlainText
}
