import QtQuick
import QtQuick.Controls
import ui.common

// The settings window: a fixed 760 × 600 frame around its own settings view.
ApplicationWindow {
    objectName: "settingsWindow"
    title: view.windowTitle
    width: 760
    height: 600
    minimumWidth: 760
    maximumWidth: 760
    minimumHeight: 600
    maximumHeight: 600
    color: Theme.windowBackground

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: Ui.openMainWindow()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Ui.quit()
    }

    SettingsView {
        id: view
        anchors.fill: parent
    }
}
