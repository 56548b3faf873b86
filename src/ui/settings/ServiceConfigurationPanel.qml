import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// The expanded part of a service row: the per-service settings its kind has. Every control
// writes straight into the configuration through `ServicesPane`.
GridLayout {
    id: panel
    objectName: "servicePanel"
    property var rowModel
    property string serviceId
    // A new archive folder leaves the archived files behind: the user is asked first.
    signal confirmArchiveMove(string serviceId, string folder, string question)

    // Indented under the row's header by the row's Loader, which is the item its layout places.
    columns: 2
    columnSpacing: 14
    rowSpacing: 10

    component RowLabel: Label {
        secondary: true
        wrapMode: Text.NoWrap
        Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
    }

    RowLabel { objectName: "label:Description"; text: "Description" }
    TextField {
        objectName: "descriptionField"
        text: panel.rowModel.detail
        placeholderText: "What this service does"
        Accessible.name: "Description"
        Layout.fillWidth: true
        // A text longer than the field shows from its start until the field is edited.
        autoScroll: activeFocus
        onTextEdited: ServicesPane.setDetail(panel.serviceId, text)
    }

    RowLabel { objectName: "label:Destination"; text: "Destination"; visible: panel.rowModel.showsDestination }
    RowLayout {
        visible: panel.rowModel.showsDestination
        Layout.fillWidth: true
        TextField {
            objectName: "destinationField"
            text: panel.rowModel.destination
            placeholderText: "/Volumes/…"
            Accessible.name: "Destination"
            Layout.fillWidth: true
            onTextEdited: ServicesPane.setDestination(panel.serviceId, text)
        }
        Button {
            objectName: "chooseDestination"
            text: "Choose…"
            Accessible.name: text
            onClicked: {
                const path = Ui.chooseFolder("Use Destination", panel.rowModel.destination)
                if (path === null || path === undefined || path === "")
                    return
                const question = ServicesPane.archiveMoveQuestion(panel.serviceId, path)
                if (question !== "")
                    panel.confirmArchiveMove(panel.serviceId, path, question)
                else
                    ServicesPane.chooseDestination(panel.serviceId, path)
            }
        }
    }

    // The disk the folder lies on, and why a folder just chosen was not taken.
    Item { visible: diskLine.visible; implicitWidth: 1; implicitHeight: 1 }
    Label {
        id: diskLine
        objectName: "diskLine"
        visible: panel.rowModel.showsDestination && text !== ""
        text: panel.rowModel.diskLine
        secondary: true
        font.pixelSize: Theme.caption
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { visible: refusal.visible; implicitWidth: 1; implicitHeight: 1 }
    IconLabel {
        id: refusal
        objectName: "refusedChoice"
        visible: panel.rowModel.showsDestination && panel.rowModel.refusedChoice !== ""
        symbol: "exclamationmark.triangle.fill"
        text: "Not used: " + panel.rowModel.refusedChoice
        color: Theme.orange
        pixelSize: Theme.caption
        wraps: true
        Layout.fillWidth: true
    }

    RowLabel { objectName: "label:" + text; text: panel.rowModel.remoteLabel; visible: panel.rowModel.showsRemote }
    TextField {
        objectName: "remoteField"
        visible: panel.rowModel.showsRemote
        text: panel.rowModel.remoteLocation
        placeholderText: panel.rowModel.remotePlaceholder
        Accessible.name: panel.rowModel.remoteLabel
        Layout.fillWidth: true
        onTextEdited: ServicesPane.setRemoteLocation(panel.serviceId, text)
    }

    RowLabel { objectName: "label:Media"; text: "Media" }
    RowLayout {
        Repeater {
            model: ["Photos", "RAW", "Video", "Other"]
            SettingsCheckBox {
                required property string modelData
                objectName: "media:" + modelData
                text: modelData
                checked: panel.rowModel.acceptedMedia.indexOf(modelData) >= 0 // qmllint disable unqualified
                Accessible.name: text
                onToggled: ServicesPane.setMedia(panel.serviceId, modelData, checked) // qmllint disable unqualified
            }
        }
    }

    RowLabel { objectName: "label:Output"; text: "Output"; visible: panel.rowModel.showsOutput }
    RowLayout {
        visible: panel.rowModel.showsOutput
        SettingsComboBox {
            objectName: "formatPicker"
            model: ServicesPane.formatTitles
            currentIndex: panel.rowModel.formatIndex
            Accessible.name: "Format"
            Layout.preferredWidth: 140
            onActivated: (choice) => ServicesPane.setFormat(panel.serviceId, choice)
        }
        SettingsCheckBox {
            objectName: "transcodeCheck"
            text: "Transcode when needed"
            checked: panel.rowModel.transcodeEnabled
            Accessible.name: text
            onToggled: ServicesPane.setTranscode(panel.serviceId, checked)
        }
    }

    RowLabel { objectName: "label:Upload visibility"; text: "Upload visibility"; visible: panel.rowModel.showsVisibility }
    IconLabel {
        objectName: "uploadVisibility"
        visible: panel.rowModel.showsVisibility
        symbol: "lock.fill"
        text: "Private only · locked for safety"
        color: Theme.green
    }

    RowLabel { objectName: "label:Why required?"; text: "Why required?"; visible: panel.rowModel.showsWhyRequired }
    Label {
        visible: panel.rowModel.showsWhyRequired
        secondary: true
        font.pixelSize: Theme.caption
        text: "This permanent archive guarantees Kelvarro always has one verified destination. It is separate from the temporary offline cache."
        Layout.fillWidth: true
    }
}
