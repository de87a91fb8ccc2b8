import QtQuick
import Velmora.Theme

// Running text: Rajdhani 14 px in the normal ink. Plain text always: what it
// shows may come from the server or from other players.
Text {
    color: Theme.ink
    font.family: Theme.textFamily
    font.pixelSize: Theme.textSize
    lineHeight: Theme.textLineHeight
    textFormat: Text.PlainText
}
