import QtQuick
import QtQuick.Layouts
import ui.common

// A titled box whose content is a column that fills its width.
ColumnLayout {
    id: box
    property string title
    property int inset: 8
    property alias contentSpacing: content.spacing
    default property alias content: content.data
    spacing: 6
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Label {
        objectName: "boxTitle"
        text: box.title
        font.pixelSize: Theme.headline
        font.bold: true
        Layout.fillWidth: true
    }
    Rectangle {
        radius: Theme.smallCornerRadius
        color: Theme.tinted(Theme.controlBackground, 0.75)
        border.color: Theme.separator
        border.width: 1
        implicitHeight: content.implicitHeight + 2 * (box.inset + 6)
        Layout.fillWidth: true

        ColumnLayout {
            id: content
            x: box.inset + 6
            y: box.inset + 6
            width: parent.width - 2 * x
        }
    }
}
