import QtQuick
import QtQuick.Controls
import ui.common

// A check box drawn without the style's check-mark picture: under the software renderer the
// style's picture textures outlived the window, so the mark is a text glyph here.
CheckBox {
    id: box
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 14
        implicitHeight: 14
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 3
        color: box.checked ? (box.enabled ? Theme.blue : Theme.gray) : Theme.controlBackground
        border.color: box.checked ? "transparent" : Theme.tertiaryText
        Text {
            anchors.centerIn: parent
            text: "✓"
            visible: box.checked
            color: Theme.white
            font.pixelSize: 11
            font.bold: true
        }
    }
}
