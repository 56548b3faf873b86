import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"
import Kelvarro.Device

// The Android panel of a phone's page: live details, connection and folders, the live transfer
// panel, the workflow actions and their confirmations.
ColumnLayout {
    id: view
    objectName: "androidPanel"
    property string deviceID
    spacing: 16

    AndroidPanelPresenter {
        id: presenter
        appStore: store
        deviceId: view.deviceID
    }
    readonly property var info: presenter.panel
    readonly property var actions: presenter.actions

    component DetailLabel: IconLabel {
        color: Theme.secondaryText
        Layout.preferredWidth: 105
    }

    GroupedBox {
        objectName: "liveDetailsBox"
        title: "Live Phone Details"
        contentSpacing: 16
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                IconLabel {
                    objectName: "connectionProvider"
                    symbol: "cable.connector.horizontal"
                    text: view.info.provider || ""
                    pixelSize: Theme.headline
                    bold: true
                    color: view.info.connected ? Theme.green : Theme.secondaryText
                }
                Label {
                    objectName: "connectionDetail"
                    text: view.info.detail || ""
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
            IconLabel {
                objectName: "connectionBadge"
                symbol: view.info.connected ? "checkmark.circle.fill" : "circle"
                text: view.info.connected ? "Connected" : "Offline"
                color: view.info.connected ? Theme.green : Theme.secondaryText
                Layout.alignment: Qt.AlignTop
            }
        }

        GridLayout {
            columns: 2
            columnSpacing: 28
            rowSpacing: 10
            Layout.fillWidth: true
            Repeater {
                model: view.info.details || []
                delegate: DetailLabel {
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 0
                    symbol: modelData.symbol
                    text: modelData.name
                }
            }
            Repeater {
                model: view.info.details || []
                delegate: Label {
                    required property var modelData
                    required property int index
                    objectName: "detailValue"
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    text: modelData.value
                    font.family: modelData.name === "Device ID" ? Theme.monospaceFamily : Qt.application.font.family
                    Accessible.name: modelData.name + ": " + modelData.value
                }
            }
        }

        ColumnLayout {
            objectName: "storageBlock"
            visible: view.info.hasStorage === true
            spacing: 8
            Layout.fillWidth: true
            Divider {}
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Internal Storage"; font.pixelSize: Theme.headline; font.bold: true; wrapMode: Text.NoWrap }
                Item { Layout.fillWidth: true }
                Label { text: view.info.storageUsedFree || ""; secondary: true; font.pixelSize: Theme.caption; wrapMode: Text.NoWrap }
            }
            ProgressBar {
                from: 0
                to: view.info.storageUsable || 1
                value: view.info.storageUsed || 0
                Layout.fillWidth: true
            }
            Label { text: view.info.storageUsableText || ""; secondary: true; font.pixelSize: Theme.caption }
        }

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            MediaCountTile {
                objectName: "imagesTile"
                count: view.info.imageCount || 0
                title: "Images in DCIM"
                symbol: "photo.fill"
                tint: Theme.blue
                Layout.fillWidth: true
            }
            MediaCountTile {
                objectName: "videosTile"
                count: view.info.videoCount || 0
                title: "Videos in DCIM"
                symbol: "video.fill"
                tint: Theme.purple
                Layout.fillWidth: true
            }
        }
    }

    GroupedBox {
        id: foldersBox
        objectName: "foldersBox"
        title: "Connection & Media Folders"
        contentSpacing: 13
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            RowLayout {
                Layout.preferredWidth: 380
                Layout.maximumWidth: 380
                spacing: 8
                Label { text: "Preferred connection"; wrapMode: Text.NoWrap }
                ComboBox {
                    id: methodPicker
                    objectName: "methodPicker"
                    model: presenter.connectionMethods
                    currentIndex: view.info.methodIndex !== undefined ? view.info.methodIndex : 1
                    Layout.fillWidth: true
                    Accessible.name: "Preferred connection"
                    onActivated: index => {
                        if (index !== view.info.methodIndex)
                            presenter.chooseConnectionMethod(index)
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "probeAgainButton"
                text: "Probe Again"
                icon.source: "image://symbol/arrow.clockwise"
                onClicked: presenter.probeAgain()
            }
        }
        Label {
            objectName: "connectionExplanation"
            text: view.info.explanation || ""
            secondary: true
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
        Loader {
            objectName: "assistantSlot"
            active: view.info.showsAssistant === true
            visible: active
            Layout.fillWidth: true
            sourceComponent: AndroidConnectionAssistant { presenter: presenter }
        }
        Divider {}
        Label { text: "Available on this Mac"; font.pixelSize: Theme.headline; font.bold: true }
        FlowTagView {
            objectName: "availableMethods"
            values: view.info.availableMethods || []
        }
        Label {
            text: "Folders to ingest"
            font.pixelSize: Theme.headline
            font.bold: true
            Layout.topMargin: 3
        }
        Repeater {
            model: view.info.folders || []
            IconLabel {
                required property var modelData
                objectName: "folderRow"
                symbol: "folder.fill"
                text: modelData.label
                HoverHandler { id: folderHover }
                ToolTip.visible: folderHover.hovered
                ToolTip.text: modelData.path
            }
        }
        Button {
            objectName: "addFolderButton"
            text: "Add Folder…"
            icon.source: "image://symbol/plus"
            // Folders are not edited on this panel.
            onClicked: {}
        }
        Divider {}

        ColumnLayout {
            objectName: "transferSlot"
            visible: transfer.presenter.visible
            spacing: 13
            Layout.fillWidth: true
            AndroidTransferStatus { id: transfer; Layout.fillWidth: true }
            Divider {}
        }

        // Actions.
        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            Button {
                id: fullWorkflowButton
                objectName: "fullWorkflowButton"
                text: "RUN COMPLETE BACKUP, VERIFY & DELETE…"
                enabled: view.actions.fullWorkflow === true
                font.pixelSize: Theme.headline
                font.bold: true
                icon.source: "image://symbol/checkmark.shield.fill?color=ffffffff"
                icon.color: "transparent"
                implicitHeight: 38
                Layout.fillWidth: true
                palette.buttonText: Theme.white
                background: Rectangle {
                    radius: 7
                    color: fullWorkflowButton.down ? Qt.darker(Theme.red, 1.2) : Theme.red
                    opacity: fullWorkflowButton.enabled ? 1 : 0.4
                }
                onClicked: presenter.requestConfirmation("fullWorkflowDeletion")
            }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Advanced actions"; secondary: true; font.pixelSize: Theme.caption; wrapMode: Text.NoWrap }
                Button {
                    objectName: "scanPreviewButton"
                    text: view.actions.scanLabel || ""
                    icon.source: "image://symbol/" + (view.actions.scanSymbol || "magnifyingglass")
                    enabled: view.actions.scanPreview === true
                    font.pixelSize: Theme.caption
                    onClicked: presenter.preview()
                }
                Button {
                    objectName: "localBackupButton"
                    text: view.actions.backupLabel || ""
                    icon.source: "image://symbol/externaldrive.badge.checkmark"
                    enabled: view.actions.localBackup === true
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("backup")
                }
                Button {
                    objectName: "syncAllButton"
                    text: "Sync All Services"
                    icon.source: "image://symbol/play.circle.fill"
                    enabled: view.actions.syncAllServices === true
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("fullWorkflow")
                }
                Button {
                    objectName: "verifyDeleteButton"
                    text: "Verify & Delete Only…"
                    icon.source: "image://symbol/checkmark.shield?color=e5383bff"
                    icon.color: "transparent"
                    palette.buttonText: Theme.red
                    enabled: view.actions.verifyDelete === true
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("deletion")
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "filesReady"
                    visible: view.actions.showsFilesReady === true
                    text: view.actions.filesReady || ""
                    secondary: true
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                }
            }
        }

        RowLayout {
            objectName: "mtpNotice"
            visible: view.info.showsMtpNotice === true
            spacing: 5
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: noticeText.text
            SymbolIcon { symbol: "exclamationmark.triangle"; color: Theme.orange; size: Theme.caption + 2; Layout.alignment: Qt.AlignTop }
            Label {
                id: noticeText
                text: view.info.mtpNotice || ""
                color: Theme.orange
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }
    }

    ConfirmationDialog {
        objectName: "confirmationDialog"
        presenter: presenter
    }
}
