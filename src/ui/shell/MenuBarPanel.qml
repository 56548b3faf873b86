import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.shell

// The tray icon's panel: status, devices, cached files, the newest backup and three commands.
Window {
    id: panel
    objectName: "menuBarPanel"
    title: "Quorvel Kelvarro"
    flags: Qt.Popup | Qt.FramelessWindowHint
    width: 330
    height: column.implicitHeight + 28
    color: Theme.controlBackground

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: openButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: quitButton.clicked()
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.separator
        border.width: 1
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: panel.width - 28
        spacing: 12

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            SymbolIcon {
                symbol: "camera.fill"
                size: 22
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: "Quorvel Kelvarro"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "panelStatus"
                    text: Shell.panelStatusLine
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }
        Rectangle { objectName: "divider"; height: 1; color: Theme.separator; Layout.fillWidth: true }
        Label {
            text: "Devices"
            secondary: true
            font.pixelSize: Theme.caption
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Repeater {
            objectName: "panelDevices"
            model: DeviceRows
            RowLayout {
                id: deviceRow
                required property string rowName
                required property bool rowConnected
                required property string rowStatus
                objectName: "panelDevice"
                spacing: 8
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: rowName + ", " + rowStatus
                Rectangle {
                    objectName: "statusDot"
                    width: 7
                    height: 7
                    radius: 3.5
                    color: deviceRow.rowConnected ? Theme.green : Theme.gray
                }
                Label {
                    text: deviceRow.rowName
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    text: deviceRow.rowStatus
                    secondary: true
                    wrapMode: Text.NoWrap
                }
            }
        }
        Rectangle { objectName: "divider"; visible: Shell.showsCacheNotice; height: 1; color: Theme.separator; Layout.fillWidth: true }
        IconLabel {
            objectName: "cacheNotice"
            visible: Shell.showsCacheNotice
            symbol: "internaldrive.badge.clock"
            text: Shell.cacheNoticeText
            color: Theme.orange
        }
        Rectangle { objectName: "divider"; visible: Shell.hasSessions; height: 1; color: Theme.separator; Layout.fillWidth: true }
        Label {
            visible: Shell.hasSessions
            text: "Last backup"
            secondary: true
            font.pixelSize: Theme.caption
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        RowLayout {
            objectName: "lastBackup"
            visible: Shell.hasSessions
            Layout.fillWidth: true
            Label {
                text: Shell.lastBackup.deviceName
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            IconLabel {
                symbol: "checkmark.circle.fill"
                text: Shell.lastBackup.verifiedText
                color: Theme.green
            }
        }
        Rectangle { objectName: "divider"; height: 1; color: Theme.separator; Layout.fillWidth: true }
        Button {
            id: openButton
            objectName: "openKelvarroButton"
            text: "Open Kelvarro"
            flat: true
            Accessible.name: text
            Layout.fillWidth: true
            onClicked: Ui.openMainWindow()
        }
        Button {
            objectName: "settingsButton"
            text: "Settings…"
            flat: true
            Accessible.name: text
            Layout.fillWidth: true
            onClicked: Ui.openSettingsWindow()
        }
        Button {
            id: quitButton
            objectName: "quitButton"
            text: "Quit Kelvarro"
            flat: true
            Accessible.name: text
            Layout.fillWidth: true
            onClicked: Ui.quit()
        }
    }
}
