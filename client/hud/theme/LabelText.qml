import QtQuick
import Velmora.Theme

// Labels and titles: Chakra Petch in capitals with wide letter spacing.
Text {
    property int pixelSize: 10
    property real spacingEm: Theme.labelSpacingEm

    color: Theme.inkDim
    font.family: Theme.labelFamily
    font.pixelSize: pixelSize
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: pixelSize * spacingEm
    textFormat: Text.PlainText
}
