import QtQuick
import QtQuick.Controls

// The prominent (filled) bordered button: white text on the accent colour, or on `tint`.
Button {
    id: button
    property color tint: Theme.blue
    Accessible.name: text

    contentItem: Text {
        text: button.text
        color: Theme.white
        font.pixelSize: Theme.body
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: button.enabled ? 1 : 0.6
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 28
        radius: 6
        color: button.down ? Qt.darker(button.tint, 1.2) : button.tint
        opacity: button.enabled ? 1 : 0.45
    }
}
