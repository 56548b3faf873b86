import QtQuick
import QtQuick.Layouts
import ui.common

// The frame of a dashboard status card: icon, headline and detail, and a trailing item.
Rectangle {
    id: card
    property string symbol
    property color tint: Theme.secondaryText
    property string headline
    property string detail
    default property alias trailing: trailingHolder.data
    radius: Theme.cornerRadius
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: 1
    implicitHeight: row.implicitHeight + 28
    Layout.fillWidth: true
    Accessible.role: Accessible.Grouping
    Accessible.name: headline + ", " + detail

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 14
        spacing: 14
        SymbolIcon {
            objectName: "cardIcon"
            symbol: card.symbol
            color: card.tint
            size: 22
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Label {
                objectName: "cardHeadline"
                text: card.headline
                font.pixelSize: Theme.headline
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                objectName: "cardDetail"
                text: card.detail
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }
        Item {
            id: trailingHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
