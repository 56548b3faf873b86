import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// A button with an icon from the symbol table before its text; without a text it is an icon
// button, read out by its accessible name.
Button {
    id: button
    property string symbol
    property color symbolColor: enabled ? Theme.primaryText : Theme.tertiaryText
    Accessible.name: text
    // An icon button is as wide as it is high, not as wide as the style's text button.
    implicitWidth: text === "" ? Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                          implicitContentWidth + leftPadding + rightPadding)
                               : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                          implicitContentWidth + leftPadding + rightPadding)

    contentItem: RowLayout {
        spacing: 5
        SymbolIcon {
            symbol: button.symbol
            color: button.symbolColor
            size: 14
            visible: button.symbol !== ""
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: button.text
            visible: text !== ""
            color: button.enabled ? Theme.primaryText : Theme.tertiaryText
            font: button.font
            elide: Text.ElideRight
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
