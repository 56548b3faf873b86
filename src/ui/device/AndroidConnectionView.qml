import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The Android panel of a phone's page: live details, connection and folders, the live transfer
// panel, the workflow actions and their confirmations.
ColumnLayout {
    id: view
    objectName: "androidPanel"
    property string deviceID
    spacing: 16

    AndroidPanelPresenter {
        id: presenter
        appStore: Ui.store
        deviceIDText: view.deviceID
    }
    readonly property androidPanelTexts info: presenter.panel
    readonly property workflowButtons actions: presenter.actions

    // A run started here turns the page to its live status, which takes the keyboard focus from
    // the start button it disabled; the status may first appear with the run's first report.
    property bool showsStartedRun: false
    function showStartedRun() {
        if (!showsStartedRun || !transferSlot.visible)
            return
        showsStartedRun = false
        Ui.showAtTop(transferSlot)
        transfer.takeFocus()
    }
    Connections {
        target: presenter
        function onStarted() {
            view.showsStartedRun = true
            view.showStartedRun()
        }
    }
    // A run that ended before its first report leaves the page alone when a later one reports.
    Connections {
        target: transfer.presenter
        function onChanged() {
            if (view.showsStartedRun && !transfer.presenter.cancelOffered && !transfer.presenter.running)
                view.showsStartedRun = false
        }
    }

    // The panel's buttons: text in the panel's sizes, the symbol 2 pixels larger, and disabled
    // ones faded in their own colours.
    component PanelButton: SymbolButton {
        fadesWhenDisabled: true
        font.pixelSize: Theme.body
        symbolSize: font.pixelSize + 2
    }

    // The name at the column's leading edge: the column is wider than most names.
    component DetailLabel: Item {
        property alias symbol: label.symbol
        property alias text: label.text
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Layout.minimumWidth: implicitWidth
        Layout.preferredWidth: Math.max(105, implicitWidth)
        IconLabel {
            id: label
            color: Theme.secondaryText
        }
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
                    text: view.info.provider
                    pixelSize: Theme.headline
                    bold: true
                    color: view.info.connected ? Theme.green : Theme.secondaryText
                }
                Label {
                    objectName: "connectionDetail"
                    text: view.info.detail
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
                model: view.info.details
                delegate: DetailLabel {
                    required property factRow modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 0
                    symbol: modelData.symbol
                    text: modelData.name
                }
            }
            Repeater {
                model: view.info.details
                delegate: Label {
                    required property factRow modelData
                    required property int index
                    objectName: "detailValue"
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    text: modelData.value
                    // This Qt's qmllint knows Qt.application without the font Qt Quick adds to it.
                    font.family: modelData.name === "Device ID" ? Theme.monospaceFamily : Qt.application.font.family // qmllint disable type
                    Accessible.name: modelData.name + ": " + modelData.value
                }
            }
        }

        ColumnLayout {
            objectName: "storageBlock"
            visible: view.info.hasStorage
            spacing: 8
            Layout.fillWidth: true
            Divider {}
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Internal Storage"; font.pixelSize: Theme.headline; font.bold: true; wrapMode: Text.NoWrap }
                Item { Layout.fillWidth: true }
                Label { text: view.info.storageUsedFree; secondary: true; font.pixelSize: Theme.caption; wrapMode: Text.NoWrap }
            }
            ProgressLine {
                value: view.info.storageUsable ? view.info.storageUsed / view.info.storageUsable : 0
                Layout.fillWidth: true
            }
            Label { text: view.info.storageUsableText; secondary: true; font.pixelSize: Theme.caption }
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
                    // Drawn as text: the style's arrow picture stays in Qt's picture cache after exit.
                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index
                        width: methodPicker.width // qmllint disable unqualified
                        text: modelData
                        highlighted: methodPicker.highlightedIndex === index // qmllint disable unqualified
                    }
                    indicator: Label {
                        x: methodPicker.width - width - 8
                        y: (methodPicker.height - height) / 2
                        text: "▾"
                        secondary: true
                    }
                    onActivated: index => {
                        if (index !== view.info.methodIndex)
                            presenter.chooseConnectionMethod(index)
                    }
                }
            }
            Item { Layout.fillWidth: true }
            PanelButton {
                objectName: "probeAgainButton"
                text: "Probe Again"
                symbol: "arrow.clockwise"
                onClicked: presenter.probeAgain()
            }
        }
        Label {
            objectName: "connectionExplanation"
            text: view.info.explanation
            secondary: true
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
        Loader {
            objectName: "assistantSlot"
            active: view.info.showsAssistant
            visible: active
            Layout.fillWidth: true
            sourceComponent: AndroidConnectionAssistant { panel: presenter } // qmllint disable unqualified
        }
        Divider {}
        Label { text: "Available on this computer"; font.pixelSize: Theme.headline; font.bold: true }
        FlowTagView {
            objectName: "availableMethods"
            values: view.info.availableMethods
        }
        Label {
            text: "Folders to ingest"
            font.pixelSize: Theme.headline
            font.bold: true
            Layout.topMargin: 3
        }
        Repeater {
            model: view.info.folders
            IconLabel {
                required property sourceFolderRow modelData
                objectName: "folderRow"
                symbol: "folder.fill"
                text: modelData.label
                HoverHandler { id: folderHover }
                ToolTip.visible: folderHover.hovered
                ToolTip.text: modelData.path
            }
        }
        PanelButton {
            objectName: "addFolderButton"
            text: "Add Folder…"
            symbol: "plus"
            // Folders are not edited on this panel.
            onClicked: {}
        }
        Divider {}

        ColumnLayout {
            id: transferSlot
            objectName: "transferSlot"
            visible: transfer.presenter.visible
            onVisibleChanged: view.showStartedRun()
            spacing: 13
            Layout.fillWidth: true
            AndroidTransferStatus { id: transfer; Layout.fillWidth: true }
            Divider {}
        }

        // Actions.
        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            PanelButton {
                id: fullWorkflowButton
                objectName: "fullWorkflowButton"
                text: "RUN COMPLETE BACKUP, VERIFY & DELETE…"
                symbol: "checkmark.shield.fill"
                textColor: Theme.white
                font.pixelSize: Theme.headline
                font.bold: true
                enabled: view.actions.fullWorkflow
                implicitHeight: 38
                Layout.fillWidth: true
                background: Rectangle {
                    radius: 7
                    color: fullWorkflowButton.down ? Qt.darker(Theme.red, 1.2) : Theme.red
                    opacity: fullWorkflowButton.enabled ? 1 : 0.45
                }
                onClicked: presenter.requestConfirmation("fullWorkflowDeletion")
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                Label {
                    text: "Advanced actions"
                    secondary: true
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                    height: scanButton.height
                    verticalAlignment: Text.AlignVCenter
                }
                PanelButton {
                    id: scanButton
                    objectName: "scanPreviewButton"
                    text: view.actions.scanLabel
                    symbol: view.actions.scanSymbol
                    enabled: view.actions.scanPreview
                    font.pixelSize: Theme.caption
                    onClicked: presenter.preview()
                }
                PanelButton {
                    objectName: "localBackupButton"
                    text: view.actions.backupLabel
                    symbol: view.actions.backupSymbol
                    enabled: view.actions.localBackup
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("backup")
                }
                PanelButton {
                    objectName: "syncAllButton"
                    text: "Sync All Services"
                    symbol: "play.circle.fill"
                    enabled: view.actions.syncAllServices
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("fullWorkflow")
                }
                PanelButton {
                    objectName: "verifyDeleteButton"
                    text: "Verify & Delete Only…"
                    symbol: "checkmark.shield"
                    textColor: Theme.red
                    enabled: view.actions.verifyDelete
                    font.pixelSize: Theme.caption
                    onClicked: presenter.requestConfirmation("deletion")
                }
                Label {
                    objectName: "filesReady"
                    visible: view.actions.showsFilesReady
                    text: view.actions.filesReady
                    secondary: true
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                    height: scanButton.height
                    verticalAlignment: Text.AlignVCenter
                }
                Label {
                    objectName: "actionsWaitNote"
                    visible: view.actions.waitNote !== ""
                    text: view.actions.waitNote
                    secondary: true
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                    height: scanButton.height
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        RowLayout {
            objectName: "mtpNotice"
            visible: view.info.showsMtpNotice
            spacing: 5
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: noticeText.text
            SymbolIcon { symbol: "exclamationmark.triangle"; color: Theme.orange; size: Theme.caption + 2; Layout.alignment: Qt.AlignTop }
            Label {
                id: noticeText
                text: view.info.mtpNotice
                color: Theme.orange
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }
    }

    // The presenter holds the open confirmation and its texts; the dialog is open while it is.
    ConfirmationDialog {
        id: confirmation
        objectName: "confirmationDialog"
        title: presenter.confirmationTexts.title
        message: presenter.confirmationTexts.message
        confirmText: presenter.confirmationTexts.confirmLabel
        destructive: presenter.confirmationTexts.destructive
        onConfirmed: presenter.confirm()
        onRejected: presenter.dismissConfirmation()
    }
    Connections {
        target: presenter
        function onConfirmationChanged() {
            if (presenter.confirmation !== "")
                confirmation.open()
            else
                confirmation.close()
        }
    }
}
