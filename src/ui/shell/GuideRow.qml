import QtQuick
import QtQuick.Layouts
import ui.common

// A titled paragraph of the user guide.
ColumnLayout {
    property string title
    property string text
    spacing: 3
    Layout.fillWidth: true

    Label {
        text: parent.title
        font.pixelSize: Theme.headline
        font.bold: true
        Layout.fillWidth: true
    }
    Label {
        text: parent.text
        secondary: true
        Layout.fillWidth: true
    }
}
