import QtQuick
import Velmora.Theme

// The full-width call to action of the sign-in and company panels: cyan,
// dark capitals, corners cut by 10 px.
HudButton {
    width: parent ? parent.width : 316
    fillColor: Theme.cyan
    textColor: Theme.bg0
    cut: 10
    pixelSize: 12
    spacingEm: 0.22
    bold: true
    verticalPadding: 12
}
