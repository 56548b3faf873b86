import QtQuick
import QtQuick.Layouts

// An icon followed by a text, on one line unless it wraps.
RowLayout {
    id: row
    property alias symbol: icon.symbol
    property alias text: label.text
    property color color: Theme.primaryText
    property int pixelSize: Theme.body
    property bool bold: false
    // Wraps onto further lines within the width the layout gives it, the icon on the first line.
    property bool wraps: false
    spacing: 5

    SymbolIcon {
        id: icon
        size: row.pixelSize + 2
        color: row.color
        Layout.alignment: row.wraps ? Qt.AlignTop : Qt.AlignVCenter
    }
    Label {
        id: label
        color: row.color
        font.pixelSize: row.pixelSize
        font.bold: row.bold
        wrapMode: row.wraps ? Text.Wrap : Text.NoWrap
        Layout.fillWidth: row.wraps
        Layout.alignment: Qt.AlignVCenter
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
}
