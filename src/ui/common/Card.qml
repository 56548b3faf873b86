import QtQuick

// A rounded box with an inset column of content; optional tint and outline.
Rectangle {
    id: card
    default property alias content: column.data
    property int inset: 14
    property alias spacing: column.spacing
    property color outline: "transparent"
    radius: Theme.cornerRadius
    color: Theme.controlBackground
    border.width: outline.a > 0 ? 1 : 0
    border.color: outline
    implicitHeight: column.implicitHeight + 2 * inset
    implicitWidth: column.implicitWidth + 2 * inset

    Column {
        id: column
        x: card.inset
        y: card.inset
        width: card.width - 2 * card.inset
    }
}
