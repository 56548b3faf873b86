import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The prominent (filled) bordered button: white text on the accent colour, or on `tint`, after
// an optional symbol.
Button {
    id: button
    property color tint: Theme.blue
    property string symbol
    horizontalPadding: 12
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 5
        opacity: button.enabled ? 1 : 0.6
        SymbolIcon {
            symbol: button.symbol
            color: Theme.white
            size: Theme.body + 2
            visible: button.symbol !== ""
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: button.text
            color: Theme.white
            font.pixelSize: Theme.body
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 28
        radius: 6
        color: button.down ? Qt.darker(button.tint, 1.2) : button.tint
        opacity: button.enabled ? 1 : 0.45
    }
}
