import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// "Services & Priority": the services that run after each backup, in their order. Everything
// shown comes from `ServicesPane`; every action is one store call.
Item {
    id: pane
    objectName: "servicesSettingsView"
    readonly property string navigationTitle: "Services"

    // While a row is dragged near the top or bottom edge, the pane scrolls, and the rows that
    // pass under the pointer count as entered.
    property Item draggedRow: null
    Timer {
        id: autoScroll
        interval: 16
        repeat: true
        running: pane.draggedRow !== null
        onTriggered: {
            const y = pane.draggedRow.pointerIn(scroller).y
            let step = 0
            if (y < 40 && scroller.contentY > 0)
                step = -Math.min(8, scroller.contentY)
            else if (y > scroller.height - 40 && scroller.contentY < scroller.contentHeight - scroller.height)
                step = Math.min(8, scroller.contentHeight - scroller.height - scroller.contentY)
            if (step === 0)
                return
            scroller.contentY += step
            pane.draggedRow.followScroll(step)
        }
    }

    Flickable {
        id: scroller
        objectName: "servicesScroller"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomBar.top
        contentWidth: width
        contentHeight: content.implicitHeight + 36
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: content
        x: 24
        y: 24
        width: scroller.width - 48
        spacing: 12

        Label {
            text: "Services & Priority"
            font.pixelSize: Theme.title
            font.bold: true
            Accessible.role: Accessible.Heading
            Layout.fillWidth: true
        }
        Label {
            secondary: true
            text: "Enabled services execute from top to bottom. Drag to change priority. Required services must verify successfully before originals can be deleted."
            Layout.fillWidth: true
        }

        GroupBox {
            objectName: "firstRunBox"
            title: "First-run destination check"
            visible: ServicesPane.showsFirstRunBox
            Layout.fillWidth: true
            Accessible.name: title

            ColumnLayout {
                width: parent.width
                spacing: 8
                Label {
                    secondary: true
                    font.pixelSize: Theme.caption
                    text: "Open each enabled file-storage service with the slider button, choose its real folder, and test mounted NAS volumes before allowing source deletion."
                    Layout.fillWidth: true
                }
                Repeater {
                    model: ServicesPane.warnings
                    RowLayout {
                        required property string modelData
                        objectName: "warning:" + modelData
                        spacing: 5
                        Layout.fillWidth: true
                        SymbolIcon {
                            symbol: "exclamationmark.triangle.fill"
                            color: Theme.orange
                            size: 12
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            text: parent.modelData
                            color: Theme.orange
                            font.pixelSize: Theme.caption
                            Layout.fillWidth: true
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "recheckDestinations"
                        text: "Recheck Destinations"
                        Accessible.name: text
                        onClicked: ServicesPane.recheckDestinations()
                    }
                    Button {
                        objectName: "reviewedDestinations"
                        text: "I’ve Reviewed My Destinations"
                        highlighted: true
                        enabled: ServicesPane.canCompleteSetup
                        Accessible.name: text
                        onClicked: ServicesPane.completeInitialSetup()
                    }
                }
            }
        }

        DismissibleNotice {
            objectName: "archiveLeftBehindNotice"
            title: "The archive folder changed"
            text: ServicesPane.archiveLeftBehindNote
            Layout.fillWidth: true
            onDismissed: ServicesPane.dismissArchiveLeftBehindNote()
        }

        Rectangle {
            objectName: "privacyBanner"
            radius: 10
            color: Theme.tinted(Theme.green, 0.09)
            implicitHeight: banner.implicitHeight + 20
            Layout.fillWidth: true
            RowLayout {
                id: banner
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 10
                SymbolIcon {
                    symbol: "lock.shield.fill"
                    color: Theme.green
                    size: Theme.title2 + 4
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        text: "All cloud uploads are PRIVATE ONLY by design"
                        font.pixelSize: Theme.headline
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    Label {
                        secondary: true
                        font.pixelSize: Theme.caption
                        text: "Google Photos albums are never shared, Flickr uploads are private and hidden, and YouTube videos are always private. Kelvarro provides no public or unlisted upload setting."
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Rectangle {
            color: Theme.controlBackground
            radius: Theme.smallCornerRadius
            border.color: Theme.separator
            implicitHeight: list.contentHeight + 8
            Layout.fillWidth: true

            ListView {
                id: list
                objectName: "serviceList"
                anchors.fill: parent
                anchors.margins: 4
                interactive: false
                model: ServicesPane.services
                Accessible.role: Accessible.List
                Accessible.name: "Services"
                moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 120 } }
                delegate: ServiceEditorRow {
                    width: list.width // qmllint disable unqualified
                    dragLayer: pane // qmllint disable unqualified
                    onConfirmRemoval: (serviceId, title) => removeDialog.openFor(serviceId, title)
                    onConfirmCatchUp: (serviceId, title, confirmLabel) => catchUpDialog.openFor(serviceId, title, confirmLabel)
                    onSetUpFlickr: (serviceId) => flickrSheet.openFor(serviceId)
                    onConfirmDisk: (serviceId, title, message) => diskDialog.openFor(serviceId, title, message)
                    onConfirmArchiveMove: (serviceId, folder, question) => archiveMoveDialog.openFor(serviceId, folder, question)
                }
            }
        }

    }
    }

    RowLayout {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 16
        height: 32
            SymbolButton {
                id: addButton
                objectName: "addService"
                text: "Add Service"
                symbol: "plus"
                Accessible.name: text
                onClicked: addMenu.popup(addButton, 0, addButton.height)
                Menu {
                    id: addMenu
                    objectName: "addServiceMenu"
                    MenuItem { text: "Destinations"; enabled: false; font.bold: true; indicator: null; arrow: null }
                    AddServiceMenuItem { item: 0 }
                    AddServiceMenuItem { item: 1 }
                    AddServiceMenuItem { item: 2 }
                    AddServiceMenuItem { item: 3 }
                    AddServiceMenuItem { item: 4 }
                    AddServiceMenuItem { item: 5 }
                    AddServiceMenuItem { item: 6 }
                    MenuSeparator {}
                    MenuItem { text: "Integrations"; enabled: false; font.bold: true; indicator: null; arrow: null }
                    AddServiceMenuItem { item: 7 }
                    AddServiceMenuItem { item: 8 }
                }
            }
            Item { Layout.fillWidth: true }
            IconLabel {
                symbol: "checkmark.circle"
                text: "Configuration saves automatically"
                color: Theme.secondaryText
                pixelSize: Theme.caption
            }
    }

    // Return presses nothing in these, as on the window's other buttons, and a click beside one
    // cancels it.
    ConfirmationDialog {
        id: removeDialog
        objectName: "removeDialog"
        property string serviceId
        confirmText: "Remove Service"
        destructive: true
        returnActivates: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        message: ServicesPane.removalMessage
        function openFor(id, dialogTitle) { serviceId = id; title = dialogTitle; open() }
        onConfirmed: ServicesPane.removeService(serviceId)
    }

    ConfirmationDialog {
        id: catchUpDialog
        objectName: "catchUpDialog"
        property string serviceId
        returnActivates: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        message: ServicesPane.catchUpMessage
        function openFor(id, dialogTitle, confirmLabel) {
            serviceId = id
            title = dialogTitle
            confirmText = confirmLabel
            open()
        }
        onConfirmed: ServicesPane.reprocess(serviceId)
    }

    ConfirmationDialog {
        id: diskDialog
        objectName: "diskDialog"
        property string serviceId
        confirmText: "Use This Disk"
        returnActivates: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        function openFor(id, dialogTitle, dialogMessage) {
            serviceId = id
            title = dialogTitle
            message = dialogMessage
            open()
        }
        onConfirmed: ServicesPane.acceptDisk(serviceId)
    }

    ConfirmationDialog {
        id: archiveMoveDialog
        objectName: "archiveMoveDialog"
        property string serviceId
        property string folder
        title: "Change the archive folder?"
        confirmText: "Change Folder"
        returnActivates: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        function openFor(id, chosen, question) {
            serviceId = id
            folder = chosen
            message = question
            open()
        }
        onConfirmed: ServicesPane.chooseDestination(serviceId, folder)
    }

    FlickrSetupSheet {
        id: flickrSheet
    }
}
