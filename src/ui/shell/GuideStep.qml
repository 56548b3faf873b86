import QtQuick
import QtQuick.Layouts
import ui.common

// A numbered step of the user guide.
RowLayout {
    id: step
    property int number
    property string title
    property string text
    spacing: 12
    Layout.fillWidth: true

    Rectangle {
        width: 28
        height: 28
        radius: 14
        color: Theme.red
        Layout.alignment: Qt.AlignTop
        Text {
            anchors.centerIn: parent
            text: step.number
            color: Theme.white
            font.pixelSize: Theme.headline
            font.bold: true
        }
    }
    GuideRow {
        title: step.title
        text: step.text
        Layout.alignment: Qt.AlignTop
    }
}
