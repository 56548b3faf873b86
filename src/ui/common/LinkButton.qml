import QtQuick
import QtQuick.Controls

// A link: a text in the accent colour that hands its action to `clicked`.
AbstractButton {
    id: link
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    hoverEnabled: true
    font.pixelSize: Theme.body
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Text {
        text: link.text
        color: Theme.blue
        font.pixelSize: link.font.pixelSize
        font.underline: link.hovered
    }
}
