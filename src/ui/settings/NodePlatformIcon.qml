import QtQuick
import ui.common

// A platform tile: the platform's symbol and the online dot at the bottom-trailing corner.
Rectangle {
    id: tile
    property string symbol: "desktopcomputer"
    property bool online: false
    radius: 10
    color: Theme.quaternaryFill

    SymbolIcon {
        objectName: "platformSymbol"
        symbol: tile.symbol
        size: 20
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
    }
    Rectangle {
        objectName: "onlineDot"
        width: 10
        height: 10
        radius: 5
        color: tile.online ? Theme.green : Theme.gray
        border.color: Theme.controlBackground
        border.width: 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
