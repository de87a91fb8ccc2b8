import QtQuick
import Velmora.Theme
import QtQuick.Controls.Basic

// A slim scroll bar: 4 px (3 px inside HUD panels) with a faint cyan thumb.
ScrollBar {
    id: bar

    property bool insidePanel: false

    implicitWidth: insidePanel ? 3 : 4
    implicitHeight: insidePanel ? 3 : 4
    padding: 0
    background: null
    contentItem: Rectangle {
        implicitWidth: bar.insidePanel ? 3 : 4
        implicitHeight: bar.insidePanel ? 3 : 4
        radius: width / 2
        color: bar.insidePanel ? Theme.hudScrollThumb : Theme.scrollThumb
        opacity: bar.policy === ScrollBar.AlwaysOn || bar.size < 1 ? 1 : 0
    }
}
