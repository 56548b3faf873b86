import QtQuick
import QtQuick.Layouts
import ui.common

// A count with its title and symbol on a tinted rounded box.
Rectangle {
    id: tile
    property int count
    property string title
    property string symbol
    property color tint: Theme.blue
    radius: 10
    color: Theme.tinted(tint, 0.09)
    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: countLabel.text + " " + title

    RowLayout {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 11
        SymbolIcon {
            symbol: tile.symbol
            color: tile.tint
            size: Theme.title2 + 2
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                id: countLabel
                objectName: "tileCount"
                text: Format.groupedInteger(tile.count)
                font.pixelSize: Theme.title2
                font.bold: true
                font.family: Theme.monospaceFamily
                wrapMode: Text.NoWrap
            }
            Label {
                objectName: "tileTitle"
                text: tile.title
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }
    }
}
