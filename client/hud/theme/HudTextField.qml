import QtQuick
import Velmora.Theme
import QtQuick.Controls.Basic

// A text field of the HUD: dark translucent fill, thin light border that
// turns cyan on focus, 2 px corners. Plain text only.
TextField {
    id: field

    color: Theme.ink
    placeholderTextColor: Theme.inkMute
    selectionColor: Theme.css("#5cf3ff55")
    selectedTextColor: Theme.ink
    font.family: Theme.textFamily
    font.pixelSize: 13
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4

    background: Rectangle {
        color: Theme.fieldFill
        radius: 2
        border.width: 1
        border.color: field.activeFocus ? Theme.cyan : Theme.panelBorder
    }
}
