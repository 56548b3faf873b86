import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"

// The settings: a fixed sidebar of the nine sections and the pane of the selected one. The
// selection is this view's own; every pane reads and writes the store.
Item {
    id: settings
    objectName: "settingsView"
    // The selected section's title; "" highlights no row and shows Services & Priority.
    property string selection: settingsSections.initial
    readonly property string navigationTitle: "Settings"
    // The window shows the navigation title of the pane on screen.
    readonly property string windowTitle: pane.item && pane.item.navigationTitle ? pane.item.navigationTitle
                                                                                 : navigationTitle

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
                    model: settingsSections.all
                    Rectangle {
                        id: row
                        required property var modelData
                        readonly property string title: modelData.title
                        readonly property string symbol: modelData.icon
                        readonly property bool selected: settings.selection === title
                        objectName: "settingsRow:" + title
                        implicitHeight: 28
                        radius: 6
                        color: selected ? Theme.selection : (mouse.containsMouse ? Theme.quaternaryFill : "transparent")
                        Layout.fillWidth: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        Accessible.selected: selected
                        Accessible.onPressAction: settings.selection = title
                        Keys.onSpacePressed: settings.selection = title

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            SymbolIcon {
                                symbol: row.symbol
                                color: row.selected ? Theme.white : Theme.blue
                                size: 16
                            }
                            Label {
                                text: row.title
                                color: row.selected ? Theme.white : Theme.primaryText
                                wrapMode: Text.NoWrap
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        MouseArea {
                            id: mouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: settings.selection = row.title
                        }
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
            source: settingsSections.paneFor(settings.selection)
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
