import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// One archive rule: on/off, storage root, folder template and the path it gives today.
Rectangle {
    id: editor
    required property int index
    required property string title
    required property string icon
    required property bool ruleEnabled
    required property string root
    required property string pathTemplate
    required property string example
    required property real boxOpacity

    objectName: "destinationEditor:" + title
    opacity: boxOpacity
    color: Theme.controlBackground
    radius: Theme.smallCornerRadius
    border.color: Theme.separator
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Switch {
                objectName: "ruleSwitch"
                checked: editor.ruleEnabled
                Accessible.name: editor.title
                onToggled: DestinationsPane.setEnabled(editor.index, checked)
            }
            SymbolIcon {
                objectName: "ruleIcon"
                symbol: editor.icon
                color: Theme.blue
                size: 16
            }
            Label {
                text: editor.title
                font.pixelSize: Theme.headline
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "chooseRoot"
                text: "Choose…"
                Accessible.name: text
                onClicked: {
                    const path = Ui.chooseFolder("Use Destination", editor.root)
                    if (path !== null && path !== undefined && path !== "")
                        DestinationsPane.setRoot(editor.index, path)
                }
            }
        }
        GridLayout {
            columns: 2
            columnSpacing: 10
            rowSpacing: 8
            Layout.fillWidth: true
            Label { text: "Storage root" }
            TextField {
                objectName: "rootField"
                text: editor.root
                placeholderText: "/Volumes/…"
                Accessible.name: "Storage root"
                Layout.minimumWidth: 380
                Layout.fillWidth: true
                onTextEdited: DestinationsPane.setRoot(editor.index, text)
            }
            Label { text: "Folder template" }
            TextField {
                objectName: "templateField"
                text: editor.pathTemplate
                placeholderText: "{year}/{month}/{filename}"
                Accessible.name: "Folder template"
                Layout.minimumWidth: 380
                Layout.fillWidth: true
                onTextEdited: DestinationsPane.setPathTemplate(editor.index, text)
            }
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: "Example output"
                font.pixelSize: Theme.caption
                font.bold: true
                secondary: true
            }
            TextEdit {
                objectName: "examplePath"
                text: editor.example
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.blue
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
            }
        }
    }
}
