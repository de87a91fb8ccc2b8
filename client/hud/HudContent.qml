import QtQuick
import Velmora.Theme
import Velmora.Hud

// Every HUD element, in its region and layer.
Item {
    id: root

    required property HudFrame hud
    // The document states, for views that style themselves by them.
    readonly property bool gameMode: hud.gameMode
    readonly property bool surfaceMode: hud.surfaceMode
    // Where the side panels start, and how tall they may grow, in this mode.
    readonly property real sideTop: hud.surfaceMode ? 108 : 88

    anchors.fill: parent

    TopBar {
        hud: root.hud
        x: 16
        y: 16
        width: root.width - 32
        z: Theme.layerTopBar
    }

    PlanetBar {
        hud: root.hud
        x: 16
        y: 72
        z: Theme.layerPlanetBar
    }

    PlanetPanel {
        id: planetPanel
        hud: root.hud
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: root.sideTop
        // In a narrow, short window the placement bar would lie over the
        // panel's lower part (its exit button among it): while the bar shows
        // there, the panel ends above it and scrolls its content.
        maxHeight: {
            const full = root.height - (root.surfaceMode ? 138 : 220)
            const barOver = root.hud.placementActive && root.width / 2 + placementBar.width / 2 > x
            return barOver ? Math.max(120, Math.min(full, placementBar.y - 8 - y)) : full
        }
        z: Theme.layerPanel
    }

    BuildPalette {
        hud: root.hud
        x: 16
        y: root.sideTop
        maxHeight: root.height - (root.surfaceMode ? 138 : 120)
        z: Theme.layerPanel
    }

    PlacementBar {
        id: placementBar
        hud: root.hud
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 200
        z: Theme.layerPlacementBar
    }

    // Darkens the bottom of the scene behind the dock; takes no clicks.
    Rectangle {
        objectName: "hud-dock-glow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 180
        z: Theme.layerDockGlow
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.45; color: Theme.css("#04061266") }
            GradientStop { position: 0.75; color: Theme.css("#040612d9") }
            GradientStop { position: 1; color: "#040612" }
        }
    }

    // The dock takes the pointer across its whole row, gaps included.
    Item {
        id: dock
        objectName: "hud-dock"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        width: dockRow.width
        height: dockRow.height
        z: Theme.layerDock

        PointerSink {}

        Row {
            id: dockRow
            spacing: 8

            Repeater {
                model: root.hud.dockButtons
                DockButton {
                    required property var modelData
                    hud: root.hud
                    dataAction: modelData.action
                    iconKey: modelData.icon
                    label: modelData.label
                    kbd: modelData.kbd
                }
            }
        }
    }

    // The research panel's body: the technology tree, made at the panel's
    // first opening (once per installation) and redrawn in place.
    Component {
        id: researchTree
        ResearchTree {
            panel: root.hud.research
        }
    }

    // The empire panel's body: members and invitation, made at the panel's
    // first opening (once per installation); each opening starts it afresh.
    Component {
        id: empireView
        EmpirePanelView {
            panel: root.hud.empire
        }
    }

    // The market panel's body: prices and sale routes.
    Component {
        id: marketView
        MarketPanelView {
            panel: root.hud.market
        }
    }

    Repeater {
        model: root.hud.flyoutPanels
        FlyoutPanel {
            required property var modelData
            hud: root.hud
            panelId: modelData.id
            title: modelData.title
            iconName: modelData.iconName
            bodyId: modelData.bodyId
            bodyContent: panelId === "research" ? researchTree
                       : panelId === "empire" ? empireView
                       : panelId === "market" ? marketView : null
            contentDrawn: panelId === "research" ? root.hud.research.drawn
                        : panelId === "empire" ? root.hud.empire.drawn
                        : panelId === "market" ? root.hud.market.drawn : false
            y: 88
            // Centred in the window, unless a card at the left (the tutorial)
            // takes room: then the panel starts past it and narrows to fit.
            readonly property real clearLeft: root.hud.leftReserve > 0 ? root.hud.leftReserve + 16 : 0
            readonly property real wanted: panelId === "research" ? Math.min(900, root.width - 48)
                                                                 : Math.min(640, root.width - 32)
            width: clearLeft > 0 ? Math.min(wanted, root.width - 16 - clearLeft) : wanted
            x: Math.max(Math.round((root.width - width) / 2), clearLeft)
            // Ends above the dock, so that in a short window the dock does
            // not cover the panel's lower part.
            maxHeight: Math.min(root.height - 120, dock.y - 8 - y)
            z: Theme.layerFlyout
        }
    }
}
