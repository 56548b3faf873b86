import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// A button showing a symbol before its text, both in `textColor`.
Button {
    id: button
    property string symbol
    property color textColor: Theme.primaryText
    property int pixelSize: Theme.body
    property bool bold: false
    Accessible.name: text

    contentItem: IconLabel {
        symbol: button.symbol
        text: button.text
        color: button.textColor
        pixelSize: button.pixelSize
        bold: button.bold
        opacity: button.enabled ? 1 : 0.45
    }
}
