import QtQuick
import QtQuick.Controls
import ui.common

// A pop-up picker of texts drawn without the style's arrow picture, which stays in Qt's picture
// cache after exit; the arrow is a text glyph here.
ComboBox {
    id: picker

    delegate: ItemDelegate {
        required property string modelData
        required property int index
        width: picker.width // qmllint disable unqualified
        text: modelData
        highlighted: picker.highlightedIndex === index // qmllint disable unqualified
    }
    indicator: Label {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "▾"
        secondary: true
    }
}
