import QtQuick
import QtQuick.Layouts
import ui.common

// The dashboard's card of one device: picture, status dot, name, model, waiting files or last
// seen, and the media summary of its newest session.
Rectangle {
    id: card
    property var device
    property string displayName
    property string modelName
    property bool connected
    property string waitingLine
    property sessionWidget latestSession
    readonly property bool hasLatest: latestSession.valid
    objectName: "deviceCard"
    radius: Theme.cornerRadius
    color: Theme.controlBackground
    border.color: Theme.tinted(Theme.separator, 0.5 * Theme.separator.a * 2)
    border.width: 1
    implicitHeight: Math.max(205, column.implicitHeight + 32)
    Accessible.role: Accessible.StaticText
    Accessible.name: displayName + ", " + modelName + ", " + waitingLine

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            DeviceImageView {
                device: card.device
                Layout.preferredWidth: 76
                Layout.preferredHeight: 58
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "statusDot"
                width: 9
                height: 9
                radius: 4.5
                color: card.connected ? Theme.green : Theme.gray
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
            }
        }
        Label {
            objectName: "deviceName"
            text: card.displayName
            font.pixelSize: Theme.headline
            font.bold: true
            Layout.fillWidth: true
        }
        Label {
            objectName: "deviceModel"
            text: card.modelName
            secondary: true
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
        Rectangle {
            height: 1
            color: Theme.separator
            Layout.fillWidth: true
        }
        Label {
            objectName: "waitingLine"
            text: card.waitingLine
            secondary: true
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
        DeviceMediaSummary {
            visible: card.hasLatest
            session: card.latestSession
            Layout.fillWidth: true
        }
    }
}
