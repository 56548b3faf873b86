import QtQuick
import QtQuick.Layouts
import ui.common

// The card of one backup session: outcome icon, device and start, verified count with its
// badges, and the bytes moved.
Rectangle {
    id: row
    // The session record (the "record" role of the store's session list).
    required property var record
    readonly property sessionWidget session: Widgets.session(record)
    objectName: "sessionRow"
    radius: Theme.smallCornerRadius
    color: Theme.windowBackground
    implicitHeight: layout.implicitHeight + 28
    Accessible.role: Accessible.ListItem
    Accessible.name: session.accessibleName

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14

        SymbolIcon {
            objectName: "outcomeIcon"
            symbol: row.session.outcomeSymbol
            color: row.session.failed || row.session.interrupted ? Theme.orange : Theme.green
            size: 22
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "deviceName"
                text: row.session.deviceName
                font.pixelSize: Theme.headline
                font.bold: true
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    objectName: "startedAt"
                    text: row.session.started
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: !interruptedLabel.visible
                }
                Label {
                    id: interruptedLabel
                    objectName: "interrupted"
                    visible: row.session.interrupted
                    text: "Interrupted"
                    color: Theme.orange
                    font.pixelSize: Theme.caption
                    font.bold: true
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
            }
        }
        ColumnLayout {
            spacing: 5
            Label {
                objectName: "filesText"
                text: row.session.filesText
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.body
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignRight
            }
            MediaOutcomeBadges {
                session: row.session
                compact: true
                Layout.alignment: Qt.AlignRight
            }
        }
        Label {
            objectName: "bytesText"
            text: row.session.bytesText
            secondary: true
            wrapMode: Text.NoWrap
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 80
        }
    }
}
