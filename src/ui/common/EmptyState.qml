import QtQuick
import QtQuick.Layouts

// The empty-state view: an icon, a title and a description, centred.
ColumnLayout {
    id: empty
    property alias symbol: icon.symbol
    property alias title: titleLabel.text
    property alias description: descriptionLabel.text
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    SymbolIcon {
        id: icon
        size: 40
        color: Theme.secondaryText
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        id: titleLabel
        font.pixelSize: Theme.title3
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    Label {
        id: descriptionLabel
        secondary: true
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
}
