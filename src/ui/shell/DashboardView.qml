import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.shell

// The first page: what the system is doing and what needs attention. Reads the store; "Open
// Settings" is handed to the window through `setUpDestinations`, "Probe Again" asks the store.
ScrollView {
    id: page
    objectName: "dashboardPage"
    signal setUpDestinations()
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    clip: true
    background: Rectangle { color: Theme.windowBackground }

    ColumnLayout {
        id: column
        x: 28
        y: 28
        width: page.availableWidth - 56
        spacing: 26

        // Header.
        RowLayout {
            objectName: "dashboardHeader"
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                RowLayout {
                    spacing: 10
                    Label {
                        objectName: "productTitle"
                        text: "Quorvel Kelvarro"
                        font.pixelSize: Theme.largeTitle
                        font.bold: true
                        wrapMode: Text.NoWrap
                        Accessible.role: Accessible.Heading
                    }
                    Capsule {
                        objectName: "versionBadge"
                        color: Theme.tinted(Theme.green, 0.12)
                        horizontalInset: 7
                        verticalInset: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: versionText.text
                        Label {
                            id: versionText
                            text: "BETA " + Links.version
                            color: Theme.green
                            font.pixelSize: Theme.caption
                            font.bold: true
                            wrapMode: Text.NoWrap
                        }
                    }
                }
                Label {
                    text: "move · sync · delete"
                    secondary: true
                    font.pixelSize: Theme.headline
                    font.bold: true
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "statusMessage"
                    text: Shell.statusMessage
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
            StatusBadge {
                text: Shell.statusText
                symbol: Shell.statusSymbol
                Layout.alignment: Qt.AlignVCenter
            }
        }

        ProgressLine {
            objectName: "progressBar"
            visible: Shell.showsProgress
            value: Shell.progress
            Layout.fillWidth: true
        }

        InitialSetupCard {
            visible: Shell.showsSetupCard
            warnings: Shell.configurationWarnings
            Layout.fillWidth: true
            onSetUp: page.setUpDestinations()
        }

        DismissibleNotice {
            objectName: "archiveLeftBehindNotice"
            title: "The archive folder changed"
            text: Shell.archiveLeftBehindNote
            Layout.fillWidth: true
            onDismissed: Shell.dismissArchiveLeftBehindNote()
        }

        Rectangle {
            objectName: "adbNotice"
            visible: Shell.showsAdbNotice
            radius: Theme.cornerRadius
            color: Theme.tinted(Theme.orange, 0.08)
            implicitHeight: adbRow.implicitHeight + 28
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: adbTitle.text + ". " + Shell.adbNoticeText

            RowLayout {
                id: adbRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                spacing: 14
                SymbolIcon {
                    symbol: "cable.connector.slash"
                    color: Theme.orange
                    size: 22
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Label {
                        id: adbTitle
                        text: "Android Platform Tools are required for Android devices"
                        font.pixelSize: Theme.headline
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    TextEdit {
                        objectName: "adbNoticeText"
                        readonly property string plainText: Shell.adbNoticeText
                        text: Shell.adbNoticeMarkup
                        textFormat: TextEdit.RichText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.secondaryText
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                        Accessible.name: plainText
                    }
                }
            }
        }

        StatusCards {
            Layout.fillWidth: true
        }

        // Discovery is the user's to start: a phone plugged in after start-up has no page of its
        // own yet, so the dashboard offers the same probe as a phone's page.
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Devices"
                font.pixelSize: Theme.title2
                font.bold: true
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Button {
                id: probeAgain
                objectName: "dashboardProbeAgainButton"
                text: "Probe Again"
                Accessible.name: text
                contentItem: IconLabel {
                    symbol: "arrow.clockwise"
                    text: probeAgain.text
                    color: Theme.primaryText
                    pixelSize: Theme.body
                }
                onClicked: Shell.probeAgain()
            }
        }

        EmptyState {
            objectName: "noDevices"
            visible: !Shell.hasDevices
            symbol: "cable.connector.horizontal"
            title: "No devices connected"
            description: "Connect the phone by USB with USB debugging allowed, then press Probe Again."
            Layout.fillWidth: true
        }

        GridLayout {
            id: grid
            objectName: "deviceGrid"
            readonly property int columnCount: Math.max(1, Math.floor((column.width + 16) / (288 + 16)))
            readonly property real cellWidth: Math.min(384, (column.width - 16 * (columnCount - 1)) / columnCount)
            columns: columnCount
            columnSpacing: 16
            rowSpacing: 16
            Layout.fillWidth: true
            Repeater {
                objectName: "deviceCards"
                model: DeviceRows
                DeviceCard {
                    required property var record
                    required property string rowName
                    required property string rowModel
                    required property bool rowConnected
                    required property string rowWaitingLine
                    required property sessionWidget rowLatestSession
                    device: record
                    displayName: rowName
                    modelName: rowModel
                    connected: rowConnected
                    waitingLine: rowWaitingLine
                    latestSession: rowLatestSession
                    Layout.preferredWidth: grid.cellWidth // qmllint disable unqualified
                    Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Recent Backups"
                font.pixelSize: Theme.title2
                font.bold: true
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Label {
                text: "Required services run in priority order"
                secondary: true
                font.pixelSize: Theme.caption
                wrapMode: Text.NoWrap
            }
        }

        EmptyState {
            objectName: "noBackups"
            visible: !Shell.hasSessions
            symbol: "externaldrive"
            title: "No backups yet"
            description: "Insert a camera card containing a DCIM folder."
            Layout.fillWidth: true
            Layout.topMargin: 10
        }

        Repeater {
            objectName: "recentSessions"
            model: RecentSessions
            SessionRow {
                Layout.fillWidth: true
            }
        }

        Item { implicitHeight: 2 }
    }
}
