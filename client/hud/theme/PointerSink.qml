import QtQuick

// Takes every pointer event that lands on its parent: presses of any button,
// the wheel and hover. HUD elements put one under their content so that
// nothing they cover reaches the 3D view behind them.
MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.AllButtons
    hoverEnabled: true
    onWheel: function (wheel) { wheel.accepted = true }
}
