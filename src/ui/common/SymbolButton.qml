import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button with an icon from the symbol table before its text, in the button's font; without a
// text it is an icon button, read out by its accessible name.
Button {
    id: button
    property string symbol
    // Disabled, the symbol and text turn grey; with `fadesWhenDisabled` they keep their colours
    // and fade instead, so a coloured action still looks like itself.
    property bool fadesWhenDisabled: false
    property color textColor: enabled || fadesWhenDisabled ? Theme.primaryText : Theme.tertiaryText
    property color symbolColor: textColor
    property int symbolSize: 14
    Accessible.name: text
    // An icon button is as wide as it is high, not as wide as the style's text button.
    implicitWidth: text === "" ? Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                          implicitContentWidth + leftPadding + rightPadding)
                               : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                          implicitContentWidth + leftPadding + rightPadding)

    contentItem: RowLayout {
        spacing: 5
        opacity: button.enabled || !button.fadesWhenDisabled ? 1 : 0.45
        SymbolIcon {
            symbol: button.symbol
            color: button.symbolColor
            size: button.symbolSize
            visible: button.symbol !== ""
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: button.text
            visible: text !== ""
            color: button.textColor
            font: button.font
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
