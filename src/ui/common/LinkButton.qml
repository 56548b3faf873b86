import QtQuick
import QtQuick.Controls

// A link: a text in the accent colour that hands its action to `clicked`.
AbstractButton {
    id: link
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Text {
        id: label
        text: link.text
        color: Theme.blue
        font.pixelSize: Theme.body
        font.underline: link.hovered
    }
}
