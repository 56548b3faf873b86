import QtQuick
import QtQuick.Layouts
import ui.common

// One section of a grouped settings form: a header above a rounded box of rows.
ColumnLayout {
    id: section
    property string header
    default property alias rows: box.data
    spacing: 6
    Layout.fillWidth: true

    Label {
        text: section.header
        font.pixelSize: Theme.callout
        font.bold: true
        secondary: true
        visible: text !== ""
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        color: Theme.controlBackground
        radius: Theme.smallCornerRadius
        border.color: Theme.separator
        implicitHeight: box.implicitHeight + 20
        Layout.fillWidth: true
        ColumnLayout {
            id: box
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10
        }
    }
}
