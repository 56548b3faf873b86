import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The automatic connection check: a fixed list of four adapters with their setup help, one open
// at a time. It probes nothing.
Rectangle {
    id: assistant
    objectName: "connectionAssistant"
    // The Android panel's presenter, which holds the fixed table.
    property AndroidPanelPresenter panel
    // The adapter whose details are open; "" for none. A new assistant starts closed.
    property string expandedHelp: ""
    radius: 10
    color: Theme.tinted(Theme.quaternaryFill, Theme.quaternaryFill.a * 0.45)
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            IconLabel {
                symbol: "wand.and.stars"
                text: "Automatic connection check"
                pixelSize: Theme.headline
                bold: true
            }
            Item { Layout.fillWidth: true }
            Label { text: assistant.panel.adaptersDetected; secondary: true; font.pixelSize: Theme.caption; wrapMode: Text.NoWrap }
        }
        Repeater {
            model: assistant.panel.adapters
            ColumnLayout {
                id: entry
                required property connectionAdapter modelData
                required property int index
                readonly property bool open: assistant.expandedHelp === modelData.name // qmllint disable unqualified
                objectName: "adapterEntry"
                spacing: 5
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    SymbolIcon {
                        symbol: entry.modelData.symbol
                        color: Tints.of(entry.modelData.tint)
                        Layout.preferredWidth: 20
                    }
                    Label {
                        objectName: "adapterName"
                        text: (entry.index + 1) + ". " + entry.modelData.name
                        font.weight: entry.index === 0 ? Font.DemiBold : Font.Normal
                        wrapMode: Text.NoWrap
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        objectName: "adapterStatus"
                        text: entry.modelData.status
                        color: Tints.of(entry.modelData.tint)
                        font.pixelSize: Theme.caption
                        font.bold: true
                        wrapMode: Text.NoWrap
                    }
                    ToolButton {
                        objectName: "adapterDetailsButton"
                        flat: true
                        contentItem: SymbolIcon { symbol: "info.circle"; color: Theme.secondaryText; size: 14 }
                        // The tooltip is shared; the name tells the four buttons apart.
                        Accessible.name: "Setup details for " + entry.modelData.name
                        ToolTip.visible: hovered
                        ToolTip.text: "Setup details"
                        onClicked: assistant.expandedHelp = assistant.panel.toggledHelp(assistant.expandedHelp, entry.modelData.name) // qmllint disable unqualified
                    }
                }
                ColumnLayout {
                    objectName: "adapterHelp"
                    visible: entry.open
                    spacing: 4
                    Layout.leftMargin: 28
                    Layout.fillWidth: true
                    readonly property adapterHelp help: assistant.panel.adapterHelp(entry.modelData.name) // qmllint disable unqualified
                    Label { text: entry.modelData.detail; secondary: true; font.pixelSize: Theme.caption; Layout.fillWidth: true }
                    TextEdit {
                        objectName: "whatItIs"
                        text: parent.help.whatItIs
                        readOnly: true
                        selectByMouse: true
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.primaryText
                        Layout.fillWidth: true
                        Accessible.name: text
                    }
                    TextEdit {
                        objectName: "setupText"
                        text: parent.help.setup
                        readOnly: true
                        selectByMouse: true
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.primaryText
                        Layout.fillWidth: true
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
