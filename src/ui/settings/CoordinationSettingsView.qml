import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// Multi-device coordination settings: the mode, and in "Multiple Devices" the coordinator, its
// paired devices, the client audit and the safety switches; the platform plan in both modes.
ScrollView {
    id: pane
    objectName: "coordinationPane"
    readonly property string navigationTitle: "Coordination"
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    clip: true

    ColumnLayout {
        x: 24
        y: 24
        width: pane.availableWidth - 48
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label { text: "Multi-Device Coordination"; font.pixelSize: Theme.title; font.bold: true; Layout.fillWidth: true }
                Label {
                    text: "Prevent duplicate work with local journals, a shared ledger, and immutable destination receipts."
                    secondary: true
                    Layout.fillWidth: true
                }
            }
            IconLabel {
                objectName: "onlineLabel"
                symbol: "network"
                text: CoordinationPane.onlineText
                color: Theme.green
                Layout.alignment: Qt.AlignTop
            }
        }

        RowLayout {
            objectName: "deploymentPicker"
            spacing: 10
            Layout.maximumWidth: 430
            Label { text: "Deployment" }
            // One segment is always the chosen one: pressing it again keeps it.
            ButtonGroup { id: deploymentSegments }
            Repeater {
                model: CoordinationPane.modes
                Button {
                    required property string modelData
                    required property int index
                    objectName: "mode:" + modelData
                    text: modelData
                    checkable: true
                    ButtonGroup.group: deploymentSegments // qmllint disable unqualified
                    checked: CoordinationPane.modeIndex === index
                    Accessible.name: modelData
                    Layout.fillWidth: true
                    onClicked: CoordinationPane.modeIndex = index
                }
            }
        }

        GroupBox {
            objectName: "standaloneBox"
            visible: !CoordinationPane.coordinated
            title: "Standalone Mode"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10
                IconLabel {
                    symbol: "checkmark.circle.fill"
                    text: "No coordinator required"
                    color: Theme.green
                    bold: true
                }
                Label {
                    text: "This computer keeps its authoritative ledger locally and can perform discovery, backup, verification, history, and safe deletion by itself. A coordinator can be added later without rebuilding its history."
                    secondary: true
                    Layout.fillWidth: true
                }
            }
        }

        GroupBox {
            objectName: "coordinatorBox"
            visible: CoordinationPane.coordinated
            title: "Coordinator"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 13
                RowLayout {
                    Layout.fillWidth: true
                    NodePlatformIcon {
                        objectName: "coordinatorTile"
                        symbol: "desktopcomputer"
                        online: true
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        TextField {
                            objectName: "coordinatorNameField"
                            text: CoordinationPane.coordinatorName
                            placeholderText: "Coordinator name"
                            font.bold: true
                            background: null
                            Accessible.name: "Coordinator name"
                            Layout.fillWidth: true
                            onTextEdited: CoordinationPane.coordinatorName = text
                        }
                        Label {
                            text: "This computer · customize the coordinator name and address"
                            secondary: true
                            font.pixelSize: Theme.caption
                            Layout.fillWidth: true
                        }
                    }
                    IconLabel { symbol: "checkmark.circle.fill"; text: "Healthy"; color: Theme.green }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Address"; secondary: true }
                    TextField {
                        objectName: "coordinatorAddressField"
                        text: CoordinationPane.coordinatorAddress
                        placeholderText: "Address"
                        Accessible.name: "Address"
                        Layout.minimumWidth: 280
                        Layout.fillWidth: true
                        onTextEdited: CoordinationPane.coordinatorAddress = text
                    }
                }
                SymbolButton {
                    objectName: "testCoordinatorButton"
                    symbol: "bolt.horizontal.circle"
                    text: "Test Coordinator"
                    Accessible.name: text
                    onClicked: CoordinationPane.testCoordinator()
                }
            }
        }

        RowLayout {
            visible: CoordinationPane.coordinated
            Layout.fillWidth: true
            Label { text: "Paired Devices"; font.pixelSize: Theme.title2; font.bold: true; Accessible.role: Accessible.Heading }
            Item { Layout.fillWidth: true }
            SymbolButton {
                objectName: "pairDeviceButton"
                symbol: "plus"
                text: "Pair Device…"
                Accessible.name: text
            }
        }

        ColumnLayout {
            objectName: "pairedDevices"
            visible: CoordinationPane.coordinated
            spacing: 10
            Layout.fillWidth: true
            Repeater {
                model: CoordinationPane.nodes
                Rectangle {
                    id: node
                    required property string rowName
                    required property string rowRole
                    required property string rowDetail
                    required property bool rowOnline
                    required property string rowStatus
                    required property string rowCapabilities
                    required property string rowPlatformSymbol
                    objectName: "nodeRow"
                    radius: 11
                    color: Theme.controlBackground
                    border.color: Theme.separator
                    border.width: 1
                    implicitHeight: nodeLayout.implicitHeight + 26
                    Layout.fillWidth: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: rowName + ", " + rowStatus

                    RowLayout {
                        id: nodeLayout
                        anchors.fill: parent
                        anchors.margins: 13
                        spacing: 14
                        NodePlatformIcon {
                            symbol: node.rowPlatformSymbol
                            online: node.rowOnline
                            Layout.preferredWidth: 42
                            Layout.preferredHeight: 42
                        }
                        ColumnLayout {
                            spacing: 3
                            Layout.fillWidth: true
                            RowLayout {
                                Label { text: node.rowName; font.pixelSize: Theme.headline; font.bold: true }
                                Capsule {
                                    color: Theme.quaternaryFill
                                    horizontalInset: 6
                                    verticalInset: 2
                                    Label { text: node.rowRole; font.pixelSize: Theme.caption; wrapMode: Text.NoWrap }
                                }
                            }
                            Label { text: node.rowDetail; secondary: true; font.pixelSize: Theme.caption; Layout.fillWidth: true }
                        }
                        ColumnLayout {
                            spacing: 4
                            Label {
                                objectName: "nodeStatus"
                                text: node.rowStatus
                                color: node.rowOnline ? Theme.green : Theme.secondaryText
                                font.pixelSize: Theme.caption
                                Layout.alignment: Qt.AlignRight
                            }
                            Label {
                                text: node.rowCapabilities
                                secondary: true
                                font.pixelSize: Theme.caption2
                                wrapMode: Text.NoWrap
                                Layout.alignment: Qt.AlignRight
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            visible: CoordinationPane.coordinated
            Layout.fillWidth: true
            Label { text: "Connected Clients"; font.pixelSize: Theme.title2; font.bold: true; Accessible.role: Accessible.Heading }
            Item { Layout.fillWidth: true }
            Label { text: "Connection audit"; secondary: true; font.pixelSize: Theme.caption }
        }

        Rectangle {
            objectName: "auditBox"
            visible: CoordinationPane.coordinated
            radius: 8
            color: Theme.quaternaryFill
            implicitHeight: audit.implicitHeight + 8
            Layout.fillWidth: true

            ColumnLayout {
                id: audit
                x: 4
                y: 4
                width: parent.width - 8
                spacing: 0

                RowLayout {
                    objectName: "auditHeader"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.topMargin: 7
                    Layout.bottomMargin: 7
                    Label { text: "Client"; secondary: true; font.pixelSize: Theme.caption; font.bold: true; Layout.fillWidth: true }
                    Label { text: "Connection"; secondary: true; font.pixelSize: Theme.caption; font.bold: true; Layout.preferredWidth: 150 }
                    Label { text: "Last connected"; secondary: true; font.pixelSize: Theme.caption; font.bold: true; Layout.preferredWidth: 130 }
                    Label { text: "Synced sources"; secondary: true; font.pixelSize: Theme.caption; font.bold: true; Layout.preferredWidth: 190 }
                }
                Rectangle { objectName: "auditDivider"; height: 1; color: Theme.separator; Layout.fillWidth: true }
                Repeater {
                    model: CoordinationPane.clients
                    ColumnLayout {
                        id: client
                        required property string rowName
                        required property string rowPlatform
                        required property string rowPlatformSymbol
                        required property string rowPath
                        required property string rowPathSymbol
                        required property string rowAddress
                        required property bool rowOnline
                        required property string rowLastConnected
                        required property string rowFirstConnected
                        required property string rowSources
                        required property bool rowIsLast
                        objectName: "clientRow"
                        spacing: 0
                        Layout.fillWidth: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: rowName + ", " + rowLastConnected

                        RowLayout {
                            spacing: 10
                            Layout.fillWidth: true
                            Layout.margins: 11
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            RowLayout {
                                spacing: 9
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                SymbolIcon { symbol: client.rowPlatformSymbol; size: 18; Layout.preferredWidth: 22 }
                                ColumnLayout {
                                    spacing: 3
                                    Label { text: client.rowName; font.pixelSize: Theme.headline; font.bold: true }
                                    Label { text: client.rowPlatform; secondary: true; font.pixelSize: Theme.caption }
                                }
                            }
                            ColumnLayout {
                                spacing: 4
                                Layout.preferredWidth: 150
                                Layout.alignment: Qt.AlignTop
                                IconLabel {
                                    symbol: client.rowPathSymbol
                                    text: client.rowPath
                                    color: client.rowOnline ? Theme.green : Theme.secondaryText
                                }
                                TextEdit {
                                    text: client.rowAddress
                                    readOnly: true
                                    selectByMouse: true
                                    font.family: Theme.monospaceFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            ColumnLayout {
                                spacing: 3
                                Layout.preferredWidth: 130
                                Layout.alignment: Qt.AlignTop
                                Label {
                                    objectName: "lastConnected"
                                    text: client.rowLastConnected
                                    color: client.rowOnline ? Theme.green : Theme.secondaryText
                                }
                                Label {
                                    objectName: "firstConnected"
                                    visible: client.rowFirstConnected !== ""
                                    text: client.rowFirstConnected
                                    color: Theme.tertiaryText
                                    font.pixelSize: Theme.caption2
                                }
                            }
                            Label {
                                objectName: "syncedSources"
                                text: client.rowSources
                                secondary: true
                                font.pixelSize: Theme.caption
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                Layout.preferredWidth: 190
                                Layout.alignment: Qt.AlignTop
                            }
                        }
                        Rectangle {
                            objectName: "clientDivider"
                            visible: !client.rowIsLast
                            height: 1
                            color: Theme.separator
                            Layout.fillWidth: true
                            Layout.leftMargin: 42
                        }
                    }
                }
            }
        }

        GroupBox {
            objectName: "safetyBox"
            visible: CoordinationPane.coordinated
            title: "Coordination Safety"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                PaneSwitch {
                    text: "Require coordinator confirmation before deleting source files"
                    checked: CoordinationPane.requireCoordinatorForDeletion
                    onToggled: CoordinationPane.requireCoordinatorForDeletion = checked
                }
                PaneSwitch {
                    text: "Allow workers to cache and hash while coordinator is offline"
                    checked: CoordinationPane.allowOfflineCaching
                    onToggled: CoordinationPane.allowOfflineCaching = checked
                }
                PaneSwitch {
                    text: "Write immutable recovery receipts to the NAS"
                    checked: CoordinationPane.writeNASReceipts
                    onToggled: CoordinationPane.writeNASReceipts = checked
                }
            }
        }

        GroupBox {
            objectName: "platformPlanBox"
            title: "Platform Plan"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10
                RowLayout {
                    Label { text: "Primary now"; font.pixelSize: Theme.headline; font.bold: true }
                    PlatformPill { name: "Linux"; active: true }
                    PlatformPill { name: "Android"; active: true }
                }
                RowLayout {
                    Label { text: "Protocol-ready later"; font.pixelSize: Theme.headline; font.bold: true }
                    PlatformPill { name: "Windows" }
                    PlatformPill { name: "macOS" }
                    PlatformPill { name: "iOS" }
                }
                Label {
                    text: "Future-compatible, but outside the initial build scope."
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }
        Item { implicitHeight: 8 }
    }
}
