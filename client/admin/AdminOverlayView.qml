import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Theme
import Velmora.Admin

// The admin panel at the right of the game screen: player reset, the
// extractor model's tuning, drone tools and front angles, plus the reset's
// confirmation. Drawn whole from the controller's snapshot; only the panel
// takes the pointer, the rest of the overlay lets it through to the map.
Item {
    id: root
    objectName: "admin-overlay-view"
    anchors.fill: parent

    required property AdminOverlay overlay
    readonly property var snap: overlay.snapshot
    readonly property var fields: snap.fields || ({})
    readonly property bool busy: snap.busy === true

    // Section title, label, note and input looks.
    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.family: Theme.labelFamily
        font.pixelSize: 10
        font.letterSpacing: 10 * 0.18
        font.capitalization: Font.AllUppercase
    }
    component AdmLabel: Text {
        textFormat: Text.PlainText
        color: Theme.inkMute
        font.family: Theme.labelFamily
        font.pixelSize: 10
        font.letterSpacing: 1
    }
    component Note: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Theme.inkMute
        font.pixelSize: 10
        lineHeight: 1.4
    }
    component Input: TextField {
        id: input
        property bool blue: false
        width: parent ? parent.width : 0
        color: Theme.ink
        font.pixelSize: 12
        leftPadding: 8
        rightPadding: 8
        topPadding: 5
        bottomPadding: 5
        selectByMouse: true
        background: Rectangle {
            color: Theme.css("#070b1d99")
            border.width: 1
            border.color: input.blue ? Theme.css("#93c5fd4d") : Theme.css("#b4dcff2e")
        }
    }
    component Select: ComboBox {
        id: select
        width: parent ? parent.width : 0
        height: 26
        font.pixelSize: 11
        textRole: "text"
        valueRole: "value"
        contentItem: Text {
            leftPadding: 6
            verticalAlignment: Text.AlignVCenter
            text: select.displayText
            textFormat: Text.PlainText
            color: Theme.ink
            font: select.font
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: Theme.css("#070b1d99")
            border.width: 1
            border.color: Theme.css("#b4dcff2e")
        }
    }
    component Preset: TextArea {
        width: parent ? parent.width : 0
        height: 40
        readOnly: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        color: Theme.inkMute
        font.family: Theme.monoFamily
        font.pixelSize: 9
        leftPadding: 6
        rightPadding: 6
        topPadding: 4
        bottomPadding: 4
        background: Rectangle {
            color: Theme.css("#070b1d99")
            border.width: 1
            border.color: Theme.css("#b4dcff1a")
        }
    }
    component AdmCheckBox: CheckBox {
        id: box
        font.pixelSize: 11
        padding: 0
        spacing: 6
        indicator: Rectangle {
            x: box.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            color: Theme.css("#070b1d99")
            border.width: 1
            border.color: box.checked ? Theme.cyan : Theme.css("#b4dcff2e")
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                visible: box.checked
                color: Theme.cyan
            }
        }
        contentItem: Text {
            leftPadding: box.indicator.width + box.spacing
            verticalAlignment: Text.AlignVCenter
            text: box.text
            textFormat: Text.PlainText
            color: Theme.inkDim
            font: box.font
        }
    }
    component Section: Item {
        default property alias content: column.data
        width: parent ? parent.width : 0
        height: column.implicitHeight + 20
        Column {
            id: column
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 6
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.css("#b4dcff0f")
        }
    }

    Panel {
        id: panel
        objectName: "adm-panel"
        // Shared panel classes.
        readonly property bool clipCut: true
        visible: root.snap.visible === true
        x: root.width - 24 - width
        y: root.snap.top || 88
        width: 360
        height: Math.min(body.implicitHeight + 12, root.snap.maxHeight || 0)
        cut: Theme.cut

        PointerSink {}

        Flickable {
            id: scroller
            objectName: "adm-scroll"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 12
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: body
                width: scroller.width

                // Header: title and close button.
                Item {
                    objectName: "adm-header"
                    width: parent.width
                    height: 44
                    Text {
                        objectName: "adm-title"
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "⚙ Admin"
                        textFormat: Text.PlainText
                        color: Theme.cyan
                        font.family: Theme.labelFamily
                        font.pixelSize: 12
                        font.letterSpacing: 12 * 0.2
                        font.capitalization: Font.AllUppercase
                    }
                    AdminButton {
                        objectName: "btn-admin-close"
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        label: "✕"
                        textColor: hovered ? Theme.danger : Theme.inkMute
                        borderColor: hovered ? Theme.danger : Theme.inkMute
                        onClicked: root.overlay.close()
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.css("#b4dcff14")
                    }
                }

                Section {
                    SectionTitle { text: "Reset joueur"; color: "#fda4af" }
                    AdmLabel { text: "Cible (username)" }
                    Input {
                        objectName: "admin-target"
                        text: root.snap.targetUsername || ""
                        onTextEdited: root.overlay.setTargetText(text)
                    }
                    AdmLabel { text: "Crédits après reset" }
                    Input {
                        objectName: "admin-credits"
                        text: root.snap.resetCredits || "0"
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        onTextEdited: root.overlay.setCreditsText(text)
                    }
                    AdmCheckBox {
                        objectName: "admin-wipe-log"
                        checked: root.snap.wipeActionLog === true
                        text: "Supprimer l'historique action_log"
                        onToggled: root.overlay.setWipeLog(checked)
                    }
                    Note { text: "Reset → supprime inventaire, installations, routes, marché, recherches puis fixe les crédits." }
                    Row {
                        width: parent.width
                        spacing: 6
                        AdminButton {
                            objectName: "admin-reset-default"
                            width: (parent.width - 6) / 2
                            label: "Reset " + (root.snap.defaultUser || "")
                            enabled: !root.busy
                            textColor: Theme.danger
                            borderColor: Theme.css("#f8717166")
                            hoverFill: Theme.css("#f8717126")
                            onClicked: root.overlay.resetDefault()
                        }
                        AdminButton {
                            objectName: "admin-apply-reset"
                            width: (parent.width - 6) / 2
                            label: "Appliquer"
                            enabled: !root.busy
                            textColor: Theme.danger
                            borderColor: Theme.css("#f8717199")
                            hoverFill: Theme.css("#f8717133")
                            onClicked: root.overlay.applyReset()
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 6
                        AdminButton {
                            objectName: "admin-starter-1500"
                            width: (parent.width - 6) / 2
                            label: "Début jeu 1600¢"
                            enabled: !root.busy
                            textColor: Theme.amber
                            borderColor: Theme.css("#ffb84d66")
                            hoverFill: Theme.css("#ffb84d1f")
                            onClicked: root.overlay.starterReset()
                        }
                        AdminButton {
                            objectName: "admin-clean-logs"
                            width: (parent.width - 6) / 2
                            label: "Reset + wipe logs"
                            enabled: !root.busy
                            textColor: Theme.danger
                            borderColor: Theme.css("#f8717166")
                            hoverFill: Theme.css("#f8717126")
                            onClicked: root.overlay.cleanLogsReset()
                        }
                    }
                    Rectangle {
                        objectName: "adm-feedback-box"
                        visible: (root.snap.lastFeedback || "") !== ""
                        width: parent.width
                        height: feedback.implicitHeight + 8
                        color: Theme.css("#6cf08a0d")
                        border.width: 1
                        border.color: Theme.css("#6cf08a33")
                        Text {
                            id: feedback
                            objectName: "adm-feedback"
                            x: 6
                            y: 4
                            width: parent.width - 12
                            wrapMode: Text.Wrap
                            text: root.snap.lastFeedback || ""
                            textFormat: Text.PlainText
                            color: Theme.green
                            font.pixelSize: 10
                        }
                    }
                }

                Section {
                    SectionTitle { text: "Modèle extracteur"; color: "#93c5fd" }
                    Row {
                        width: parent.width
                        spacing: 6
                        AdmCheckBox {
                            objectName: "admin-extractor-gizmo-enabled"
                            width: (parent.width - 6) / 2
                            height: 26
                            checked: root.snap.gizmoEnabled === true
                            text: "Gizmo 3D"
                            onToggled: root.overlay.setGizmoEnabled(checked)
                        }
                        Select {
                            objectName: "admin-extractor-gizmo-mode"
                            width: (parent.width - 6) / 2
                            model: [{ value: "translate", text: "Déplacer" },
                                    { value: "rotate", text: "Rotation" },
                                    { value: "scale", text: "Taille" }]
                            currentIndex: Math.max(0, ["translate", "rotate", "scale"].indexOf(root.snap.gizmoMode))
                            onActivated: root.overlay.setGizmoModeValue(currentValue)
                        }
                    }
                    AdmLabel { text: "Cible" }
                    Select {
                        objectName: "admin-gizmo-target"
                        model: root.snap.targetOptions || []
                        currentIndex: root.snap.targetIndex === undefined ? -1 : root.snap.targetIndex
                        onActivated: root.overlay.setTargetValue(currentValue)
                    }
                    Grid {
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 4
                        Repeater {
                            model: [["Scale", "admin-extractor-scale"], ["Offset", "admin-extractor-offset"],
                                    ["Rot X", "admin-extractor-rotx"], ["Rot Y", "admin-extractor-roty"],
                                    ["Rot Z", "admin-extractor-rotz"]]
                            delegate: Row {
                                required property var modelData
                                spacing: 8
                                AdmLabel {
                                    width: 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData[0]
                                }
                                Input {
                                    objectName: modelData[1]
                                    width: 76
                                    blue: true
                                    text: root.fields[modelData[1]] || ""
                                    // Applied when committed, so "-" or "0." can be typed on the way.
                                    onEditingFinished: root.overlay.commitTuningField(objectName, text)
                                }
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 6
                        AdminButton {
                            objectName: "admin-extractor-reset-tuning"
                            width: (parent.width - 6) / 2
                            label: "Reset réglages"
                            textColor: "#94a3b8"
                            borderColor: Theme.css("#94a3b84d")
                            hoverFill: Theme.css("#94a3b81a")
                            onClicked: root.overlay.resetTuning()
                        }
                        AdminButton {
                            objectName: "admin-extractor-copy-tuning"
                            width: (parent.width - 6) / 2
                            label: "Copier preset"
                            textColor: "#93c5fd"
                            borderColor: Theme.css("#93c5fd66")
                            hoverFill: Theme.css("#93c5fd1f")
                            onClicked: root.overlay.copyTuning()
                        }
                    }
                    AdminButton {
                        objectName: "admin-extractor-apply"
                        width: parent.width
                        label: "Appliquer aux bâtiments"
                        textColor: Theme.cyan
                        borderColor: Theme.css("#5cf3ff66")
                        hoverFill: Theme.css("#5cf3ff1f")
                        onClicked: root.overlay.applyToBuildings()
                    }
                    Preset {
                        objectName: "admin-extractor-preset"
                        text: root.fields["admin-extractor-preset"] || ""
                    }
                    Note { text: "Offset antennes (mode cible ⚡)" }
                    Preset {
                        objectName: "admin-antenna-preset"
                        text: root.snap.antennaPreset || ""
                    }
                    AdminButton {
                        objectName: "admin-antenna-reset"
                        width: parent.width
                        label: "Reset antennes"
                        textColor: "#94a3b8"
                        borderColor: Theme.css("#94a3b84d")
                        hoverFill: Theme.css("#94a3b81a")
                        onClicked: root.overlay.resetAntenna()
                    }
                }

                Section {
                    SectionTitle { text: "Drone"; color: "#c084fc" }
                    Row {
                        width: parent.width
                        spacing: 6
                        AdminButton {
                            objectName: "admin-drone-calibrate"
                            width: (parent.width - 6) / 2
                            label: "Calibration"
                            textColor: "#c084fc"
                            borderColor: Theme.css("#c084fc66")
                            hoverFill: Theme.css("#c084fc1f")
                            onClicked: root.overlay.calibrateDrone()
                        }
                        AdminButton {
                            objectName: "admin-drone-rebuild"
                            width: (parent.width - 6) / 2
                            label: "Rebuild routes"
                            textColor: "#94a3b8"
                            borderColor: Theme.css("#94a3b84d")
                            hoverFill: Theme.css("#94a3b81a")
                            onClicked: root.overlay.rebuildRoutes()
                        }
                    }
                }

                Section {
                    SectionTitle { text: "Orientation route (devant)"; color: "#6ee7b7" }
                    Grid {
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 4
                        AdmLabel { width: 120; text: "mining_building" }
                        Input {
                            id: frontMining
                            objectName: "adm-front-mining_building"
                            width: 80
                            text: root.snap.frontMining || "0"
                        }
                        AdmLabel { width: 120; text: "warehouse" }
                        Input {
                            id: frontWarehouse
                            objectName: "adm-front-warehouse"
                            width: 80
                            text: root.snap.frontWarehouse || "0"
                        }
                    }
                    AdminButton {
                        objectName: "adm-front-save"
                        width: parent.width
                        label: "Appliquer"
                        textColor: "#94a3b8"
                        borderColor: Theme.css("#94a3b84d")
                        hoverFill: Theme.css("#94a3b81a")
                        onClicked: root.overlay.saveFrontAngles(frontMining.text, frontWarehouse.text)
                    }
                }
            }
        }
    }

    // The reset's modal OK/Cancel question.
    Dialog {
        id: confirm
        objectName: "admin-confirm"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 480
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        closePolicy: Popup.CloseOnEscape
        Text {
            objectName: "admin-confirm-text"
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            text: root.overlay.confirmText
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 13
        }
        background: Rectangle {
            color: Theme.css("#070b1df2")
            border.width: 1
            border.color: Theme.css("#b4dcff2e")
        }
        footer: DialogButtonBox {
            background: null
            delegate: Button {
                id: choice
                implicitHeight: 30
                contentItem: Text {
                    text: choice.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.ink
                    font.family: Theme.labelFamily
                    font.pixelSize: 11
                    font.letterSpacing: 1
                }
                background: Rectangle {
                    color: choice.hovered ? Theme.css("#5cf3ff1f") : "transparent"
                    border.width: 1
                    border.color: Theme.css("#b4dcff2e")
                }
            }
        }
        onAccepted: root.overlay.confirmAccepted()
        onRejected: root.overlay.confirmRejected()
    }
    Connections {
        target: root.overlay
        function onConfirmChanged() {
            if (root.overlay.confirmOpen)
                confirm.open()
            else if (confirm.opened || confirm.visible)
                confirm.close()
        }
    }
    Component.onCompleted: if (overlay.confirmOpen) confirm.open()
}
