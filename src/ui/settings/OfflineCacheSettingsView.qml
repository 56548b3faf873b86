import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// The offline cache settings: the switch pinned on top, the cache folder with its example path,
// the size sliders, the deferred sync switches and the source-deletion note.
Item {
    id: pane
    objectName: "offlineCachePane"
    readonly property string navigationTitle: "Offline Cache"

    Rectangle {
        id: bar
        width: parent.width
        height: topSwitch.implicitHeight + 16
        color: Theme.translucentMaterial
        z: 1
        PaneSwitch {
            id: topSwitch
            objectName: "enableCacheSwitch"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Enable Offline Cache"
            font.bold: true
            checked: OfflineCachePane.enabled
            onToggled: OfflineCachePane.enabled = checked
        }
    }

    ScrollView {
        id: scroll
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 20
            y: 16
            width: scroll.availableWidth - 40
            spacing: 16

            GroupBox {
                title: "Travel Mode"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    PaneSwitch {
                        objectName: "travelSwitch"
                        text: "Cache media on this computer when required storage is unavailable"
                        checked: OfflineCachePane.enabled
                        onToggled: OfflineCachePane.enabled = checked
                    }
                    Label {
                        text: "Kelvarro tests the required NAS destination for reachability and write access. This works on your LAN and through a VPN without relying on a Wi‑Fi network name."
                        secondary: true
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                }
            }

            GroupBox {
                title: "Local Cache"
                Layout.fillWidth: true
                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 10

                    Label { text: "Directory"; secondary: true }
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            objectName: "directoryField"
                            text: OfflineCachePane.directory
                            placeholderText: "Cache directory"
                            Accessible.name: "Directory"
                            Layout.minimumWidth: 240
                            Layout.fillWidth: true
                            onTextEdited: OfflineCachePane.directory = text
                        }
                        Button {
                            objectName: "chooseDirectoryButton"
                            text: "Choose…"
                            Accessible.name: text
                            onClicked: OfflineCachePane.chooseDirectory()
                        }
                    }
                    Label { text: "Example"; secondary: true }
                    TextEdit {
                        objectName: "examplePath"
                        text: OfflineCachePane.examplePath
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: Theme.monospaceFamily
                        font.pixelSize: Theme.caption
                        color: Theme.blue
                        Accessible.name: text
                        Layout.fillWidth: true
                    }
                    Label { text: "Maximum cache size" }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "maximumSlider"
                            from: 10
                            to: 2000
                            stepSize: 10
                            snapMode: Slider.SnapAlways
                            value: OfflineCachePane.maximumGB
                            Accessible.name: "Maximum cache size"
                            Layout.fillWidth: true
                            onMoved: OfflineCachePane.maximumGB = value
                        }
                        Label {
                            objectName: "maximumLabel"
                            text: OfflineCachePane.maximumLabel
                            font.family: Theme.monospaceFamily
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.NoWrap
                            Layout.preferredWidth: 72
                        }
                    }
                    Label { text: "Keep at least" }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "minimumFreeSlider"
                            from: 5
                            to: 250
                            stepSize: 5
                            snapMode: Slider.SnapAlways
                            value: OfflineCachePane.minimumFreeGB
                            Accessible.name: "Keep at least"
                            Layout.fillWidth: true
                            onMoved: OfflineCachePane.minimumFreeGB = value
                        }
                        Label {
                            objectName: "minimumFreeLabel"
                            text: OfflineCachePane.minimumFreeLabel
                            font.family: Theme.monospaceFamily
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.NoWrap
                            Layout.preferredWidth: 92
                        }
                    }
                }
            }

            GroupBox {
                title: "Deferred NAS Sync"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    PaneSwitch {
                        objectName: "retrySwitch"
                        text: "Automatically retry when network paths change"
                        checked: OfflineCachePane.retrySyncAutomatically
                        onToggled: OfflineCachePane.retrySyncAutomatically = checked
                    }
                    PaneSwitch {
                        objectName: "releaseSwitch"
                        text: "Remove cached copy after the NAS copy is SHA-256 verified"
                        checked: OfflineCachePane.releaseCacheAfterVerification
                        onToggled: OfflineCachePane.releaseCacheAfterVerification = checked
                    }
                    Label {
                        text: "Queued files remain in the cache until every required destination has succeeded. Network interruption resumes from a new partial transfer and never marks the NAS copy verified early."
                        secondary: true
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                }
            }

            GroupBox {
                title: "Source Deletion"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    PaneSwitch {
                        objectName: "sourceDeletionSwitch"
                        text: "Allow deletion from camera media after local-cache verification"
                        checked: OfflineCachePane.allowsSourceDeletion
                        onToggled: OfflineCachePane.allowsSourceDeletion = checked
                    }
                    Label {
                        objectName: "deletionNote"
                        text: OfflineCachePane.deletionNote
                        color: OfflineCachePane.allowsSourceDeletion ? Theme.orange : Theme.secondaryText
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                }
            }
            Item { implicitHeight: 8 }
        }
    }
}
