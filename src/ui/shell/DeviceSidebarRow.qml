import QtQuick
import QtQuick.Layouts
import ui.common

// A device in the sidebar: status dot, name, and "Connected" or "Offline". It has no text of its
// own: its owner gives it the accessible name.
SidebarRow {
    id: row
    property bool connected: false
    property string statusText
    property string accessibleHint
    Accessible.description: accessibleHint

    RowLayout {
        spacing: 8
        width: parent ? parent.width : implicitWidth
        Rectangle {
            objectName: "statusDot"
            width: 8
            height: 8
            radius: 4
            color: row.connected ? Theme.green : Theme.tinted(Theme.secondaryText, 0.45 * Theme.secondaryText.a)
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "deviceName"
                text: row.displayName
                color: row.selected ? Theme.white : Theme.primaryText
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "deviceStatus"
                text: row.statusText
                font.pixelSize: Theme.caption
                color: row.selected ? Theme.white : Theme.secondaryText
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
        }
    }
    property string displayName
}
