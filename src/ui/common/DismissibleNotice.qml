import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts

// A warning that stays until its cause is gone or the user dismisses it.
Rectangle {
    id: notice
    property string symbol: "exclamationmark.triangle.fill"
    property string title
    property string text
    property string dismissText: "Dismiss"
    signal dismissed()

    visible: text !== ""
    radius: Theme.cornerRadius
    color: Theme.tinted(Theme.orange, 0.08)
    implicitHeight: row.implicitHeight + 28
    Accessible.role: Accessible.StaticText
    Accessible.name: notice.title + ". " + notice.text

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 14
        SymbolIcon {
            symbol: notice.symbol
            color: Theme.orange
            size: 22
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: notice.title
                font.pixelSize: Theme.headline
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                objectName: "noticeText"
                text: notice.text
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
                Accessible.name: text
            }
        }
        Controls.Button {
            objectName: "dismissNotice"
            text: notice.dismissText
            Accessible.name: text
            Layout.alignment: Qt.AlignTop
            onClicked: notice.dismissed()
        }
    }
}
