import QtQuick
import QtQuick.Layouts
import ui.common

// A bullet with a check mark.
RowLayout {
    property string text
    spacing: 9
    Layout.fillWidth: true

    SymbolIcon {
        symbol: "checkmark.circle.fill"
        color: Theme.green
        size: 16
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
    }
    Label {
        text: parent.text
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
    }
}
