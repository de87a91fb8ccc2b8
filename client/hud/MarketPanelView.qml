import QtQuick
import Velmora.Theme
import Velmora.Hud

// The market panel's body: the market's prices and the player's sale routes,
// or the empty-market text. Made once per installation; a drawing keeps the
// route blocks and rows that are still there and changes their texts.
Column {
    id: root

    required property MarketPanel panel

    // A section's title over its rule.
    component SectionTitle: Column {
        id: title
        objectName: "mp-section-title"
        property alias text: label.text
        property alias note: noteText.text
        width: parent.width
        bottomPadding: 8

        Row {
            spacing: 6
            bottomPadding: 4
            LabelText {
                id: label
                pixelSize: 9
                color: Theme.inkMute
            }
            Text {
                id: noteText
                objectName: "mp-tick-note"
                anchors.baseline: label.baseline
                visible: text.length > 0
                color: Theme.inkMute
                font.family: Theme.textFamily
                font.pixelSize: 9
                textFormat: Text.PlainText
            }
        }
        Rectangle {
            width: title.width
            height: 1
            color: Theme.css("#b4dcff14")
        }
    }

    // One line of text from the server: plain, on one line, cut to its width.
    component OneLine: Text {
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    width: parent ? parent.width : 400
    spacing: 16

    Text {
        objectName: "mp-empty"
        visible: !root.panel.hasMarket
        width: root.width
        topPadding: 16
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        text: "Aucun marché galactique détecté dans ce système.\nExplorez pour en trouver un."
        color: Theme.inkMute
        font.family: Theme.textFamily
        font.pixelSize: 11
        lineHeight: 1.6
        textFormat: Text.PlainText
    }

    Column {
        objectName: "mp-section"
        readonly property string section: "prices"
        visible: root.panel.hasMarket
        width: root.width

        SectionTitle {
            text: "PRIX DU MARCHÉ"
        }

        Column {
            objectName: "mp-price-table"
            width: parent.width

            Repeater {
                model: root.panel.priceCount
                Item {
                    required property int index
                    readonly property var modelData: {
                        root.panel.priceCount
                        return root.panel.price(index)
                    }
                    objectName: "mp-price-row"
                    width: parent.width
                    height: Math.max(name.implicitHeight, price.implicitHeight) + 8

                    OneLine {
                        id: name
                        objectName: "mp-res"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - price.implicitWidth - 12
                        text: parent.modelData.name || ""
                        color: Theme.inkDim
                        font.family: Theme.textFamily
                        font.pixelSize: 12
                    }
                    MonoText {
                        id: price
                        objectName: "mp-price"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData.price || ""
                        color: Theme.amber
                        font.pixelSize: 11
                    }
                }
            }
        }
    }

    Column {
        objectName: "mp-section"
        readonly property string section: "sales"
        visible: root.panel.hasMarket
        width: root.width

        SectionTitle {
            text: "VENTES ACTIVES"
            note: root.panel.tickNote
        }

        Text {
            objectName: "mp-empty-routes"
            visible: root.panel.routeCount === 0
            topPadding: 6
            bottomPadding: 6
            text: "Aucune route de vente active."
            color: Theme.inkMute
            font.family: Theme.textFamily
            font.pixelSize: 11
            textFormat: Text.PlainText
        }

        Column {
            width: parent.width
            spacing: 8

            // A model that changes only what differs: a drawing with as many
            // routes keeps the blocks and their lines, and redoes only the
            // figures that moved.
            Repeater {
                model: root.panel.routeBlocks
                Rectangle {
                    id: block
                    objectName: "mp-route"
                    required property int index
                    required property string routeId
                    required property bool deletable
                    required property bool empty
                    required property QtObject lines

                    width: parent.width
                    height: blockColumn.implicitHeight + 16
                    color: Theme.css("#96c8ff0a")
                    border.width: 1
                    border.color: Theme.css("#b4dcff1a")
                    radius: 2

                    Column {
                        id: blockColumn
                        x: 10
                        y: 8
                        width: parent.width - 20
                        spacing: 6

                        Item {
                            objectName: "mp-route-head"
                            width: parent.width
                            height: Math.max(headLabel.implicitHeight, del.height)

                            LabelText {
                                id: headLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Route active"
                                pixelSize: 9
                                color: Theme.amber
                            }

                            Rectangle {
                                id: del
                                objectName: "mp-del-btn"
                                readonly property string dataRouteId: block.routeId
                                readonly property bool deletable: block.deletable
                                readonly property bool hovered: delMouse.containsMouse
                                readonly property string text: "✕"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: delText.implicitWidth + 12
                                height: delText.implicitHeight + 4
                                color: "transparent"
                                radius: 2
                                border.width: 1
                                border.color: hovered ? Theme.danger : Theme.css("#b4dcff24")

                                Text {
                                    id: delText
                                    anchors.centerIn: parent
                                    text: del.text
                                    color: del.hovered ? Theme.danger : Theme.inkMute
                                    font.pixelSize: 9
                                }
                                MouseArea {
                                    id: delMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: del.deletable ? Qt.PointingHandCursor : Qt.ArrowCursor
                                    onClicked: root.panel.deleteClicked(block.index)
                                }
                            }
                        }

                        Repeater {
                            model: block.lines
                            Item {
                                id: line
                                objectName: "mp-route-row"
                                required property string name
                                required property string percent
                                required property string stock
                                required property string revenue

                                width: blockColumn.width
                                height: Math.max(res.implicitHeight, rev.implicitHeight) + 4

                                OneLine {
                                    id: res
                                    objectName: "mp-route-res"
                                    anchors.baseline: rev.baseline
                                    width: Math.max(0, parent.width - pct.implicitWidth - stock.implicitWidth -
                                                       rev.implicitWidth - 3 * 8)
                                    text: line.name
                                    color: Theme.ink
                                    font.family: Theme.textFamily
                                    font.pixelSize: 11
                                }
                                MonoText {
                                    id: pct
                                    objectName: "mp-route-pct"
                                    anchors.right: stock.left
                                    anchors.rightMargin: 8
                                    anchors.baseline: rev.baseline
                                    text: line.percent
                                    color: Theme.inkMute
                                    font.pixelSize: 10
                                }
                                MonoText {
                                    id: stock
                                    objectName: "mp-route-stock"
                                    anchors.right: rev.left
                                    anchors.rightMargin: 8
                                    anchors.baseline: rev.baseline
                                    text: line.stock
                                    color: Theme.inkMute
                                    font.pixelSize: 10
                                }
                                MonoText {
                                    id: rev
                                    objectName: "mp-route-rev"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: line.revenue
                                    color: Theme.green
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }

                        Text {
                            objectName: "mp-route-empty"
                            visible: block.empty
                            text: "Entrepôt vide"
                            color: Theme.inkMute
                            font.family: Theme.textFamily
                            font.pixelSize: 10
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
