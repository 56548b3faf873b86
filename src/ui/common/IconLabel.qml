import QtQuick
import QtQuick.Layouts

// An icon followed by a text, on one line.
RowLayout {
    id: row
    property alias symbol: icon.symbol
    property alias text: label.text
    property color color: Theme.primaryText
    property int pixelSize: Theme.body
    property bool bold: false
    spacing: 5

    SymbolIcon {
        id: icon
        size: row.pixelSize + 2
        color: row.color
        Layout.alignment: Qt.AlignVCenter
    }
    Label {
        id: label
        color: row.color
        font.pixelSize: row.pixelSize
        font.bold: row.bold
        wrapMode: Text.NoWrap
        Layout.alignment: Qt.AlignVCenter
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
}
