pragma Singleton
import QtQuick
import Velmora.Theme

// Design tokens shared by every HUD view: colours, typefaces, chamfer sizes,
// stacking layers and the frosted-glass source.
QtObject {
    // Colours (--bg-0, --ink, --ink-dim, --ink-mute, --cyan, --amber, --green, --danger).
    readonly property color bg0: "#04060f"
    readonly property color ink: "#e8f0ff"
    readonly property color inkDim: "#8da0c8"
    readonly property color inkMute: "#5a6c95"
    readonly property color cyan: "#5cf3ff"
    readonly property color amber: "#ffb84d"
    readonly property color green: "#6cf08a"
    readonly property color danger: "#ff6b6b"
    readonly property color violet: "#b794ff"

    // Translucent tokens, written in CSS order and converted once.
    readonly property color panelBorder: ThemeTools.css("#b4dcff2e")
    readonly property color fieldFill: ThemeTools.css("#070b1d99")
    readonly property color scrollThumb: ThemeTools.css("#5cf3ff33")
    readonly property color hudScrollThumb: ThemeTools.css("#5cf3ff4d")

    // Typefaces; a family that is not installed falls back to the platform's
    // sans-serif (text, labels) or monospace (figures).
    readonly property string textFamily: "Rajdhani"
    readonly property string labelFamily: "Chakra Petch"
    readonly property string monoFamily: "JetBrains Mono"
    readonly property int textSize: 14
    readonly property real textLineHeight: 1.4
    readonly property real labelSpacingEm: 0.18

    // Chamfer cuts in pixels.
    readonly property int cut: 14
    readonly property int cutSmall: 8
    readonly property int cutLarge: 18
    readonly property int cutButton: 6
    readonly property int cutSurfaceButton: 10
    readonly property int cutBadge: 4

    // Stacking layers of the HUD regions.
    readonly property int layerBaseBuild: 35
    readonly property int layerTutorial: 45
    readonly property int layerAdmin: 50
    readonly property int layerPanel: 90
    readonly property int layerPlacementBar: 95
    readonly property int layerDockGlow: 99
    readonly property int layerPlanetBar: 99
    readonly property int layerTopBar: 100
    readonly property int layerDock: 100
    readonly property int layerFlyout: 110
    readonly property int layerNotice: 300

    // A texture provider holding the blurred 3D view, set by the world view
    // while the scene renders; panels draw a plain translucent fill without it.
    property Item backdrop: null

    // A colour token written in CSS order (#RRGGBBAA).
    function css(text) {
        return ThemeTools.css(text)
    }

    // Letter spacing in pixels for a size and an em fraction.
    function spacing(pixelSize, em) {
        return pixelSize * em
    }
}
