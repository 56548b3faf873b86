import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// The primary NAS: server, share, mount path and switches, the SMB address they form, and the
// connection check.
ScrollView {
    id: pane
    objectName: "nasPane"
    readonly property string navigationTitle: "NAS Connections"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        x: 24
        y: 24
        width: pane.availableWidth - 48
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label { text: "NAS Connections"; font.pixelSize: Theme.title; font.bold: true; Layout.fillWidth: true }
                Label {
                    text: "The system owns the SMB session and credentials; Kelvarro mounts, verifies, and monitors it."
                    secondary: true
                    Layout.fillWidth: true
                }
            }
            IconLabel {
                objectName: "nasStatus"
                symbol: NasPane.connected ? "checkmark.circle.fill" : "network.slash"
                text: NasPane.statusText
                color: NasPane.connected ? Theme.green : Theme.orange
            }
        }

        GroupBox {
            title: "Primary NAS"
            Layout.fillWidth: true
            GridLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                columns: 2
                columnSpacing: 18
                rowSpacing: 13

                Label { text: "Server"; secondary: true }
                TextField {
                    objectName: "serverField"
                    text: NasPane.nasHost
                    placeholderText: "nas.local"
                    Accessible.name: "Server"
                    Layout.fillWidth: true
                    onTextEdited: NasPane.nasHost = text
                }
                Label { text: "Share"; secondary: true }
                TextField {
                    objectName: "shareField"
                    text: NasPane.nasShare
                    placeholderText: "photo"
                    Accessible.name: "Share"
                    Layout.fillWidth: true
                    onTextEdited: NasPane.nasShare = text
                }
                Label { text: "SMB address"; secondary: true }
                TextEdit {
                    objectName: "smbAddress"
                    text: NasPane.smbAddress
                    readOnly: true
                    selectByMouse: true
                    font.family: Theme.monospaceFamily
                    font.pixelSize: Theme.body
                    color: Theme.primaryText
                    Accessible.name: text
                    Layout.fillWidth: true
                }
                Label { text: "Expected mount"; secondary: true }
                TextField {
                    objectName: "mountField"
                    text: NasPane.nasMountPath
                    placeholderText: "/Volumes/NAS"
                    Accessible.name: "Expected mount"
                    Layout.fillWidth: true
                    onTextEdited: NasPane.nasMountPath = text
                }
                Label { text: "Authentication"; secondary: true }
                IconLabel { objectName: "authenticationRow"; symbol: "key.fill"; text: NasPane.authenticationText }
                Label { text: "Fallback"; secondary: true }
                IconLabel { objectName: "fallbackRow"; symbol: "internaldrive"; text: NasPane.fallbackText }
            }
        }

        GroupBox {
            title: "Mounting & Credentials"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                PaneSwitch {
                    objectName: "mountSwitch"
                    text: "Ask the system to mount this share automatically"
                    checked: NasPane.mountAutomatically
                    onToggled: NasPane.mountAutomatically = checked
                }
                PaneSwitch {
                    objectName: "keychainSwitch"
                    text: "Use credentials saved in the desktop keyring"
                    checked: NasPane.nasUsesKeychain
                    onToggled: NasPane.nasUsesKeychain = checked
                }
                Label {
                    text: "Kelvarro never stores the NAS password in its database or logs. If the keyring has no matching credential, the system presents its standard authentication dialog."
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            spacing: 10
            ProminentButton {
                objectName: "testConnectionButton"
                text: "Test Connection"
                symbol: "bolt.horizontal.circle"
                onClicked: NasPane.testConnection()
            }
            SymbolButton {
                objectName: "openMountButton"
                symbol: "folder"
                text: "Open Mount in File Manager"
                Accessible.name: text
                onClicked: NasPane.openMount()
            }
            SymbolButton {
                objectName: "reconnectButton"
                symbol: "arrow.clockwise"
                text: "Reconnect"
                Accessible.name: text
                onClicked: NasPane.testConnection()
            }
            Item { Layout.fillWidth: true }
        }
        Item { implicitHeight: 8 }
    }
}
