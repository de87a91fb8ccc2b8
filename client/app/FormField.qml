import QtQuick
import Velmora.Theme

// A labelled field of the sign-in and company panels: 10 px spaced capitals
// above a full-width field with 9 × 12 px padding and 13 px text.
Column {
    id: root

    property alias label: caption.text
    property alias field: input
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias maximumLength: input.maximumLength
    property string fieldName

    signal accepted()

    width: parent ? parent.width : 316
    spacing: 6

    LabelText {
        id: caption
        pixelSize: 10
        color: Theme.inkDim
    }

    HudTextField {
        id: input
        objectName: root.fieldName
        width: root.width
        leftPadding: 12
        rightPadding: 12
        topPadding: 9
        bottomPadding: 9
        font.pixelSize: 13
        inputMethodHints: Qt.ImhNoPredictiveText
        onAccepted: root.accepted()
    }
}
