import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// The settings: a fixed sidebar of the nine sections and the pane of the selected one. The
// selection is this view's own; every pane reads and writes the store.
Item {
    id: settings
    objectName: "settingsView"
    // The selected section's title; "" highlights no row and shows Services & Priority.
    property string selection: SettingsSections.initial
    readonly property string navigationTitle: "Settings"
    // The window shows the navigation title of the pane on screen.
    readonly property string windowTitle: shownPane && shownPane.navigationTitle ? shownPane.navigationTitle
                                                                                 : navigationTitle
    // Panes are loaded by address, so their titles are looked up by name.
    readonly property var shownPane: pane.item

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "settingsSidebar"
            color: Theme.sidebarBackground
            Layout.preferredWidth: 190
            Layout.minimumWidth: 190
            Layout.maximumWidth: 190
            Layout.fillHeight: true

            ColumnLayout {
                x: 8
                y: 10
                width: parent.width - 16
                spacing: 2

                Label {
                    text: "Settings"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    leftPadding: 8
                    bottomPadding: 6
                    Accessible.role: Accessible.Heading
                }
                Repeater {
                    objectName: "settingsRows"
                    model: SettingsSections.all
                    SidebarRow {
                        required property settingsSectionRow modelData
                        objectName: "settingsRow:" + key
                        key: modelData.title
                        text: modelData.title
                        symbol: modelData.icon
                        selected: settings.selection === key // qmllint disable unqualified
                        onActivated: settings.selection = key // qmllint disable unqualified
                    }
                }
            }
        }
        Rectangle {
            width: 1
            color: Theme.separator
            Layout.fillHeight: true
        }
        Loader {
            id: pane
            objectName: "settingsPane"
            source: SettingsSections.paneFor(settings.selection)
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
