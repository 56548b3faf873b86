import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// The prompt to set up destinations, with the store's configuration warnings.
Rectangle {
    id: card
    property var warnings: []
    signal setUp()
    objectName: "setupCard"
    radius: Theme.cornerRadius
    color: Theme.tinted(Theme.orange, 0.08)
    border.color: Theme.tinted(Theme.orange, 0.5)
    border.width: 1
    implicitHeight: row.implicitHeight + 28
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text + ". " + detail.text + (warnings.length > 0 ? " " + warnings.join(" ") : "")

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 14

        SymbolIcon {
            symbol: "externaldrive.badge.exclamationmark"
            color: Theme.orange
            size: 22
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 5
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Label {
                id: title
                text: "Set up your backup destinations"
                font.pixelSize: Theme.headline
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                id: detail
                text: "Review the local archive first, then enable only the NAS and services you intend to use. Source deletion stays confirmation-only and is blocked until every required destination verifies successfully."
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
            Repeater {
                objectName: "warningLines"
                model: card.warnings
                Label {
                    required property string modelData
                    objectName: "warningLine"
                    text: "• " + modelData
                    color: Theme.orange
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }
        ProminentButton {
            objectName: "openSettingsButton"
            text: "Open Settings"
            Layout.alignment: Qt.AlignTop
            onClicked: card.setUp()
        }
    }
}
