import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts

// A warning that stays until its cause is gone or the user dismisses it. Its content is made only
// while it shows: a hidden notice offers nothing to a screen reader.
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
    implicitHeight: content.implicitHeight + 28
    Accessible.role: Accessible.StaticText
    Accessible.name: notice.title + ". " + notice.text
    Accessible.ignored: !visible

    Loader {
        id: content
        active: notice.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        sourceComponent: RowLayout {
            spacing: 14
            SymbolIcon {
                symbol: notice.symbol // qmllint disable unqualified
                color: Theme.orange
                size: 22
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    text: notice.title // qmllint disable unqualified
                    font.pixelSize: Theme.headline
                    font.bold: true
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "noticeText"
                    text: notice.text // qmllint disable unqualified
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                    Accessible.name: text
                }
            }
            Controls.Button {
                objectName: "dismissNotice"
                text: notice.dismissText // qmllint disable unqualified
                Accessible.name: text
                Layout.alignment: Qt.AlignTop
                onClicked: notice.dismissed() // qmllint disable unqualified
            }
        }
    }
}
