import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.shell

// The main window: the sidebar of fixed pages and devices, and the page of the selected row.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    // A page may name the window while it is shown (the help page does, and the settings page
    // by its pane); pages are loaded by address, so the title is looked up by name.
    title: page && page.windowTitle ? page.windowTitle : "Quorvel Kelvarro - automated backup"
    readonly property var page: detail.item
    width: 1120
    height: 720
    minimumWidth: 960
    minimumHeight: 620
    color: Theme.windowBackground

    // The selected row: "dashboard", "device:<id>", "history", "activity", "help", "settings",
    // or "" for none (the dashboard is shown then, with no row highlighted).
    property string selection: "dashboard"

    // Computed from the selection when it changes, not read from bindings on it: a binding that
    // took the selection as a dependency late is updated after the change handler runs, which
    // then read the page before last.
    function deviceIdIn(selection) {
        return selection.startsWith("device:") ? selection.substring(7) : ""
    }
    function pageSourceFor(selection) {
        if (deviceIdIn(selection) !== "")
            return "qrc:/ui/device/DeviceDetailView.qml"
        switch (selection) {
        case "history": return "qrc:/ui/device/HistoryView.qml"
        case "activity": return "qrc:/ui/device/ActivityView.qml"
        case "help": return "qrc:/ui/shell/HelpUserGuideView.qml"
        case "settings": return "qrc:/ui/settings/SettingsView.qml"
        default: return "qrc:/ui/shell/DashboardView.qml"
        }
    }

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: Ui.openMainWindow()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Ui.quit()
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Rectangle {
            id: sidebarColumn
            objectName: "sidebar"
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 250
            color: Theme.sidebarBackground

            ScrollView {
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    x: 8
                    width: sidebarColumn.width - 16
                    spacing: 2

                    Item { implicitHeight: 8 }
                    SidebarRow {
                        key: "dashboard"
                        text: "Dashboard"
                        symbol: "square.grid.2x2"
                        selected: window.selection === key
                        onActivated: window.selection = key
                    }
                    SidebarHeader { text: "Devices" }
                    Repeater {
                        objectName: "deviceRows"
                        model: DeviceRows
                        DeviceSidebarRow {
                            required property string rowKey
                            required property string rowName
                            required property bool rowConnected
                            required property string rowStatus
                            required property string rowAccessibleName
                            required property string rowAccessibleHint
                            key: rowKey
                            displayName: rowName
                            Accessible.name: rowAccessibleName
                            connected: rowConnected
                            statusText: rowStatus
                            accessibleHint: rowAccessibleHint
                            selected: window.selection === rowKey // qmllint disable unqualified
                            onActivated: window.selection = rowKey // qmllint disable unqualified
                        }
                    }
                    SidebarHeader { text: "Library" }
                    SidebarRow {
                        key: "history"
                        text: "Backup History"
                        symbol: "clock.arrow.circlepath"
                        selected: window.selection === key
                        onActivated: window.selection = key
                    }
                    SidebarRow {
                        key: "activity"
                        text: "Activity"
                        symbol: "text.alignleft"
                        selected: window.selection === key
                        onActivated: window.selection = key
                    }
                    SidebarRow {
                        key: "help"
                        text: "Help & User Guide"
                        symbol: "questionmark.circle"
                        selected: window.selection === key
                        onActivated: window.selection = key
                    }
                    SidebarHeader { text: "Configuration" }
                    SidebarRow {
                        key: "settings"
                        text: "Settings"
                        symbol: "gearshape"
                        selected: window.selection === key
                        onActivated: window.selection = key
                    }
                    Item { implicitHeight: 8 }
                }
            }
        }

        Loader {
            id: detail
            objectName: "detail"
            SplitView.fillWidth: true
            // A new page for every selection: pages start from their first state each time.
            property string loadedFor
            Component.onCompleted: reload()
            function reload() {
                loadedFor = window.selection
                var properties = {}
                const deviceID = window.deviceIdIn(window.selection)
                if (deviceID !== "")
                    properties.deviceID = deviceID
                setSource(window.pageSourceFor(window.selection), properties)
            }
            Connections {
                target: window
                function onSelectionChanged() { detail.reload() }
            }
            // The dashboard's "Open Settings" selects the settings page of this window.
            Connections {
                target: detail.item
                ignoreUnknownSignals: true
                function onSetUpDestinations() { window.selection = "settings" }
            }
        }
    }
}
