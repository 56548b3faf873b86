import QtQuick
import QtQuick.Controls

// Text with the views' defaults: wraps instead of being cut off, and is read out by its text.
Text {
    property bool secondary: false
    color: secondary ? Theme.secondaryText : Theme.primaryText
    font.pixelSize: Theme.body
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
