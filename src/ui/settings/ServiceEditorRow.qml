import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"

// One service of the services list: rename, switch, require, status, setup and catch-up,
// configuration panel, removal. Reads every value from its row of `servicesPane.services`.
Item {
    id: row
    objectName: "serviceRow:" + model.name
    // Where the row's content is lifted while it is dragged, above the other rows.
    property Item dragLayer
    property bool expanded: false
    property bool held: false
    property string dragPayload: ""
    readonly property string serviceId: model.serviceId

    signal confirmRemoval(string serviceId, string title)
    signal confirmCatchUp(string serviceId, string title, string confirmLabel)
    signal setUpFlickr(string serviceId)

    implicitHeight: content.implicitHeight
    height: implicitHeight

    function startDrag() {
        dragPayload = servicesPane.beginDrag(serviceId)
        held = dragPayload !== ""
    }
    function endDrag() {
        if (!held)
            return
        content.Drag.drop()
        held = false
        servicesPane.dragEnded()
    }
    function pressAction() {
        const wanted = servicesPane.pressAction(serviceId)
        if (wanted === "chooseGoogleCredentials") {
            const path = ui.chooseFile("Choose the downloaded Google OAuth client file", ["JSON files (*.json)"], "")
            if (path !== null && path !== undefined && path !== "")
                servicesPane.configureGooglePhotos(serviceId, path)
        } else if (wanted === "showFlickrSetup") {
            row.setUpFlickr(serviceId)
        } else if (wanted === "confirmReprocess") {
            row.confirmCatchUp(serviceId, model.catchUpTitle, model.catchUpConfirmLabel)
        }
    }

    // Moves of the list: Ctrl+Up and Ctrl+Down move the focused row by one, as dragging does.
    Keys.onPressed: (event) => {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_Up && index > 0) {
            servicesPane.moveRows([index], index - 1)
            event.accepted = true
        } else if (event.key === Qt.Key_Down && index + 1 < ListView.view.count) {
            servicesPane.moveRows([index], index + 2)
            event.accepted = true
        }
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: [servicesPane.dragFormat]
        onEntered: (drag) => {
            const payload = drag.source && drag.source.dragPayload !== undefined
                ? drag.source.dragPayload : drag.getDataAsString(servicesPane.dragFormat)
            servicesPane.dragEntered(row.serviceId, drag.keys, payload)
        }
        onDropped: (drop) => {
            servicesPane.dropped()
            drop.accept(Qt.MoveAction)
        }
    }

    Rectangle {
        id: content
        width: row.width
        implicitHeight: column.implicitHeight + 14
        color: row.held ? Theme.controlBackground : "transparent"
        border.color: row.held ? Theme.separator : "transparent"
        radius: 6
        opacity: model.isEnabled ? 1.0 : 0.55

        Drag.active: row.held
        Drag.source: row
        Drag.keys: [servicesPane.dragFormat]
        Drag.hotSpot.x: 10
        Drag.hotSpot.y: height / 2

        states: State {
            when: row.held
            ParentChange { target: content; parent: row.dragLayer }
        }

        ColumnLayout {
            id: column
            x: 6
            y: 7
            width: parent.width - 12
            spacing: 10

            RowLayout {
                spacing: 12
                Layout.fillWidth: true

                SymbolIcon {
                    id: handle
                    objectName: "handle"
                    symbol: model.handleIcon
                    color: Theme.tertiaryText
                    size: 14
                    Layout.preferredWidth: 18
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.ignored: false
                    Accessible.role: Accessible.Grip
                    Accessible.name: model.handleTooltip
                    ToolTip.text: model.handleTooltip
                    ToolTip.visible: handleMouse.containsMouse && !row.held
                    ToolTip.delay: 600
                    MouseArea {
                        id: handleMouse
                        objectName: "handleMouse"
                        anchors.fill: parent
                        anchors.margins: -4
                        hoverEnabled: true
                        cursorShape: model.isArchive ? Qt.ArrowCursor : Qt.OpenHandCursor
                        drag.target: row.held ? content : undefined
                        drag.axis: Drag.YAxis
                        onPressed: row.startDrag()
                        onReleased: row.endDrag()
                        onCanceled: row.endDrag()
                    }
                }
                Switch {
                    objectName: "enableSwitch"
                    checked: model.isEnabled
                    enabled: !model.isArchive
                    Accessible.name: "Enabled"
                    onToggled: servicesPane.setEnabled(row.serviceId, checked)
                }
                SymbolIcon {
                    objectName: "kindIcon"
                    symbol: model.kindIcon
                    color: Theme.blue
                    size: 20
                    Layout.preferredWidth: 24
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    TextField {
                        objectName: "nameField"
                        text: model.name
                        placeholderText: "Service name"
                        font.pixelSize: Theme.headline
                        font.bold: true
                        background: null
                        leftPadding: 0
                        topPadding: 0
                        bottomPadding: 0
                        Accessible.name: "Service name"
                        Layout.fillWidth: true
                        onTextEdited: servicesPane.setName(row.serviceId, text)
                    }
                    Label {
                        objectName: "detail"
                        text: model.detail
                        secondary: true
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        objectName: "status"
                        spacing: 4
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: model.statusLine
                        SymbolIcon {
                            objectName: "statusIcon"
                            symbol: model.statusIcon
                            color: toneColor(model.statusTone)
                            size: 11
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "statusLine"
                            text: model.statusLine
                            color: toneColor(model.statusTone)
                            font.pixelSize: Theme.caption2
                            Layout.fillWidth: true
                        }
                    }
                    RowLayout {
                        visible: model.kindNote !== ""
                        spacing: 4
                        Layout.fillWidth: true
                        SymbolIcon {
                            symbol: model.kindNoteIcon
                            color: Theme.secondaryText
                            size: 11
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "kindNote"
                            text: model.kindNote
                            secondary: true
                            font.pixelSize: Theme.caption2
                            Layout.fillWidth: true
                        }
                    }
                }
                ToolButton {
                    objectName: "configureButton"
                    icon.source: "image://symbol/" + (row.expanded ? "chevron.up" : "slider.horizontal.3")
                    readonly property string symbol: row.expanded ? "chevron.up" : "slider.horizontal.3"
                    Accessible.name: "Configure service"
                    ToolTip.text: "Configure service"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: row.expanded = !row.expanded
                }
                ToolButton {
                    objectName: "removeButton"
                    visible: !model.isArchive
                    icon.source: "image://symbol/trash"
                    icon.color: Theme.red
                    Accessible.name: "Remove service"
                    ToolTip.text: "Remove service"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: row.confirmRemoval(row.serviceId, model.removalTitle)
                }
            }

            RowLayout {
                objectName: "deletionBlocked"
                visible: model.deletionBlocked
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
                Button {
                    objectName: "enableAPIButton"
                    visible: model.showsAction && model.isGooglePhotos && servicesPane.activationAddress.toString() !== ""
                    text: "Enable API…"
                    icon.source: "image://symbol/wrench.and.screwdriver"
                    Accessible.name: text
                    onClicked: ui.openUrl(servicesPane.activationAddress)
                }
                Button {
                    objectName: "actionButton"
                    visible: model.showsAction
                    text: model.actionLabel
                    readonly property string symbol: model.actionIcon
                    icon.source: "image://symbol/" + model.actionIcon
                    enabled: model.actionEnabled
                    Accessible.name: text
                    ToolTip.text: model.actionHelp
                    ToolTip.visible: hovered && model.actionHelp !== ""
                    ToolTip.delay: 600
                    onClicked: row.pressAction()
                }
                Item { Layout.fillWidth: true }
                CheckBox {
                    objectName: "requiredCheck"
                    text: "Must succeed before deleting source"
                    checked: model.isRequired
                    enabled: !model.isArchive
                    font.pixelSize: Theme.callout
                    Accessible.name: text
                    ToolTip.text: model.requiredTooltip
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: servicesPane.setRequired(row.serviceId, checked)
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
                sourceComponent: ServiceConfigurationPanel {
                    rowModel: model
                    serviceId: row.serviceId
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

    function toneColor(tone) {
        return tone === "green" ? Theme.green : tone === "orange" ? Theme.orange : Theme.secondaryText
    }
}
