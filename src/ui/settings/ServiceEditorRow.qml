import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// One service of the services list: rename, switch, require, status, setup and catch-up,
// configuration panel, removal. Reads every value from its row of `ServicesPane.services`.
Item {
    id: row
    // The row of `ServicesPane.services` shown, and its place in the list.
    required property var model
    required property int index
    objectName: "serviceRow:" + model.name
    // The pane, told which row is being dragged so that it can scroll at its edges.
    property Item dragLayer
    property bool expanded: false
    property bool held: false
    property string dragPayload: ""
    // The row's slot when the dragged content was last placed under the pointer.
    property real placedAt: 0
    readonly property string serviceId: row.model.serviceId

    signal confirmRemoval(string serviceId, string title)
    signal confirmCatchUp(string serviceId, string title, string confirmLabel)
    signal setUpFlickr(string serviceId)
    signal confirmDisk(string serviceId, string title, string message)
    signal confirmArchiveMove(string serviceId, string folder, string question)

    implicitHeight: content.implicitHeight
    height: implicitHeight
    // A service just added from the menu comes into view.
    Component.onCompleted: if (ServicesPane.takeAdded(serviceId)) Ui.scrollIntoView(row)
    // The dragged row is drawn above the rows it passes.
    z: held ? 2 : 1
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.model.name
    Accessible.description: row.model.statusLine

    function startDrag() {
        dragPayload = ServicesPane.beginDrag(serviceId)
        held = dragPayload !== ""
        placedAt = y
        if (held)
            dragLayer.draggedRow = row
    }
    // The list moved the dragged row to another slot: its content stays under the pointer.
    onYChanged: {
        if (held)
            content.y -= y - placedAt
        placedAt = y
    }
    // Where the pointer is: the pressed point of the content, which follows the pointer.
    function pointerIn(item) {
        return content.mapToItem(item, 15, handleMouse.pressY)
    }
    // The pane scrolled by `step` under a still pointer: the content stays where the pointer is.
    function followScroll(step) {
        content.y += step
        reportRowUnderPointer()
    }
    // Every delegate of the list is a row like this one.
    function serviceOf(listRow) {
        return listRow.serviceId
    }
    function reportRowUnderPointer() {
        if (!held)
            return
        const view = row.ListView.view
        const p = pointerIn(view.contentItem)
        const target = view.itemAt(p.x, p.y)
        if (target && serviceOf(target) !== handleMouse.lastTarget) {
            handleMouse.lastTarget = serviceOf(target)
            ServicesPane.dragEntered(serviceOf(target), [ServicesPane.dragFormat], dragPayload)
        }
    }
    function endDrag(dropped) {
        if (!held)
            return
        held = false
        // The content followed the pointer; it goes back into the row's slot.
        content.y = 0
        dragLayer.draggedRow = null
        if (dropped)
            ServicesPane.dropped()
        ServicesPane.dragEnded()
    }
    function pressAction() {
        const wanted = ServicesPane.pressAction(serviceId)
        if (wanted === "chooseGoogleCredentials") {
            const path = Ui.chooseFile("Choose the downloaded Google OAuth client file", ["JSON files (*.json)"], "")
            if (path !== null && path !== undefined && path !== "")
                ServicesPane.configureGooglePhotos(serviceId, path)
        } else if (wanted === "showFlickrSetup") {
            row.setUpFlickr(serviceId)
        } else if (wanted === "confirmReprocess") {
            row.confirmCatchUp(serviceId, row.model.catchUpTitle, row.model.catchUpConfirmLabel)
        }
    }

    // Moves of the list: Ctrl+Up and Ctrl+Down move the focused row by one, as dragging does.
    Keys.onPressed: (event) => {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_Up && row.index > 0) {
            ServicesPane.moveRows([row.index], row.index - 1)
            event.accepted = true
        } else if (event.key === Qt.Key_Down && row.index + 1 < ListView.view.count) {
            ServicesPane.moveRows([row.index], row.index + 2)
            event.accepted = true
        }
    }

    // The handle's press area belongs to the row, not to the content that follows the pointer
    // while dragging. Each row the pointer enters is reported with this row's own payload; the
    // presenter moves the service only for the pane's live drag.
    MouseArea {
        id: handleMouse
        objectName: "handleMouse"
        property string lastTarget: ""
        property real pressY: 0
        x: 0
        y: 0
        width: 30
        height: mainLine.height + 14
        hoverEnabled: true
        cursorShape: row.model.isArchive ? Qt.ArrowCursor : Qt.OpenHandCursor
        // The content is placed from the pointer's position in the row, so it stays under the
        // pointer when the row changes slot; the pane's scrolling must not take the press away.
        preventStealing: true
        onPressed: (mouse) => {
            lastTarget = row.serviceId
            pressY = mouse.y
            row.startDrag()
        }
        onPositionChanged: (mouse) => {
            if (row.held)
                content.y = mouse.y - pressY
            row.reportRowUnderPointer()
        }
        onReleased: row.endDrag(true)
        onCanceled: row.endDrag(false)
    }

    Rectangle {
        id: content
        objectName: "rowContent"
        width: row.width
        implicitHeight: column.implicitHeight + 14
        color: row.held ? Theme.controlBackground : "transparent"
        border.color: row.held ? Theme.separator : "transparent"
        radius: 6
        opacity: row.model.isEnabled ? 1.0 : 0.55

        ColumnLayout {
            id: column
            x: 6
            y: 7
            width: parent.width - 12
            spacing: 10

            RowLayout {
                id: mainLine
                spacing: 12
                Layout.fillWidth: true

                SymbolIcon {
                    id: handle
                    objectName: "handle"
                    symbol: row.model.handleIcon
                    color: Theme.tertiaryText
                    size: 14
                    Layout.preferredWidth: 18
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.ignored: false
                    Accessible.role: Accessible.Grip
                    Accessible.name: row.model.handleTooltip
                    ToolTip.text: row.model.handleTooltip
                    ToolTip.visible: handleMouse.containsMouse && !row.held
                    ToolTip.delay: 600
                }
                Switch {
                    objectName: "enableSwitch"
                    checked: row.model.isEnabled
                    enabled: !row.model.isArchive
                    Accessible.name: "Enabled"
                    onToggled: ServicesPane.setEnabled(row.serviceId, checked)
                }
                SymbolIcon {
                    objectName: "kindIcon"
                    symbol: row.model.kindIcon
                    color: Theme.blue
                    size: 20
                    Layout.preferredWidth: 24
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    TextField {
                        objectName: "nameField"
                        text: row.model.name
                        placeholderText: "Service name"
                        font.pixelSize: Theme.headline
                        font.bold: true
                        background: null
                        leftPadding: 0
                        topPadding: 0
                        bottomPadding: 0
                        Accessible.name: "Service name"
                        Layout.fillWidth: true
                        // The title keeps its whole width (a long one up to a limit); the texts
                        // below it wrap instead. Without the focus it shows from its start.
                        Layout.minimumWidth: Math.min(implicitWidth, 240)
                        autoScroll: activeFocus
                        onTextEdited: ServicesPane.setName(row.serviceId, text)
                    }
                    Label {
                        objectName: "detail"
                        text: row.model.detail
                        secondary: true
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        objectName: "status"
                        spacing: 4
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.model.statusLine
                        SymbolIcon {
                            objectName: "statusIcon"
                            symbol: row.model.statusIcon
                            color: toneColor(row.model.statusTone)
                            size: 11
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "statusLine"
                            text: row.model.statusLine
                            color: toneColor(row.model.statusTone)
                            font.pixelSize: Theme.caption2
                            Layout.fillWidth: true
                        }
                    }
                    // The folder lies on another disk than its copies: the user says it is the
                    // right one, once asked which disk that is.
                    Button {
                        objectName: "acceptDiskButton"
                        visible: row.model.canAcceptDisk
                        text: "Use This Disk"
                        Accessible.name: "Use this disk for the folder"
                        ToolTip.text: "Copies go to this folder's disk from now on, and copies on it count"
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: {
                            ServicesPane.askDisk(row.serviceId)
                            row.confirmDisk(row.serviceId, row.model.diskQuestionTitle, row.model.diskQuestionMessage)
                        }
                    }
                    RowLayout {
                        visible: row.model.kindNote !== ""
                        spacing: 4
                        Layout.fillWidth: true
                        SymbolIcon {
                            symbol: row.model.kindNoteIcon
                            color: Theme.secondaryText
                            size: 11
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "kindNote"
                            text: row.model.kindNote
                            secondary: true
                            font.pixelSize: Theme.caption2
                            Layout.fillWidth: true
                        }
                    }
                }
                SymbolButton {
                    objectName: "configureButton"
                    flat: true
                    symbol: row.expanded ? "chevron.up" : "slider.horizontal.3"
                    Accessible.name: "Configure service"
                    ToolTip.text: "Configure service"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: row.expanded = !row.expanded
                }
                SymbolButton {
                    objectName: "removeButton"
                    visible: !row.model.isArchive
                    flat: true
                    symbol: "trash"
                    symbolColor: Theme.red
                    Accessible.name: "Remove service"
                    ToolTip.text: "Remove service"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: row.confirmRemoval(row.serviceId, row.model.removalTitle)
                }
            }

            RowLayout {
                objectName: "deletionBlocked"
                visible: row.model.deletionBlocked
                spacing: 5
                Layout.leftMargin: 30
                Accessible.role: Accessible.StaticText
                Accessible.name: blockedText.text
                SymbolIcon {
                    symbol: "lock.trianglebadge.exclamationmark.fill"
                    color: Theme.orange
                    size: 12
                }
                Label {
                    id: blockedText
                    text: "Deletion blocked — this required service is not operational"
                    color: Theme.orange
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                }
            }

            // The service's actions, under its name: the row is too narrow for them beside it.
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 30
                SymbolButton {
                    objectName: "enableAPIButton"
                    visible: row.model.showsAction && row.model.isGooglePhotos && ServicesPane.activationAddress.toString() !== ""
                    text: "Enable API…"
                    symbol: "wrench.and.screwdriver"
                    Accessible.name: text
                    onClicked: Ui.openUrl(ServicesPane.activationAddress)
                }
                SymbolButton {
                    objectName: "actionButton"
                    visible: row.model.showsAction
                    text: row.model.actionLabel
                    symbol: row.model.actionIcon
                    enabled: row.model.actionEnabled
                    Accessible.name: text
                    ToolTip.text: row.model.actionHelp
                    ToolTip.visible: hovered && row.model.actionHelp !== ""
                    ToolTip.delay: 600
                    onClicked: row.pressAction()
                }
                Item { Layout.fillWidth: true }
                SettingsCheckBox {
                    objectName: "requiredCheck"
                    text: "Must succeed before deleting source"
                    checked: row.model.isRequired
                    enabled: !row.model.isArchive
                    font.pixelSize: Theme.callout
                    Accessible.name: text
                    ToolTip.text: row.model.requiredTooltip
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: ServicesPane.setRequired(row.serviceId, checked)
                }
            }

            Rectangle {
                visible: row.expanded
                height: 1
                color: Theme.separator
                Layout.fillWidth: true
            }
            Loader {
                objectName: "panelLoader"
                active: row.expanded
                visible: active
                Layout.fillWidth: true
                Layout.leftMargin: 48
                Layout.rightMargin: 8
                Layout.bottomMargin: 6
                // The opened panel comes into view with its row (the row's top when both are
                // taller than the pane).
                onLoaded: Ui.scrollIntoView(row)
                sourceComponent: ServiceConfigurationPanel {
                    rowModel: row.model // qmllint disable unqualified
                    serviceId: row.serviceId // qmllint disable unqualified
                    onConfirmArchiveMove: (serviceId, folder, question) => row.confirmArchiveMove(serviceId, folder, question) // qmllint disable unqualified
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
        visible: !row.held
    }
    // Inside the row: the rows above and below touch it.
    FocusRing { inset: 1 }

    function toneColor(tone) {
        return tone === "green" ? Theme.green : tone === "orange" ? Theme.orange : Theme.secondaryText
    }
}
