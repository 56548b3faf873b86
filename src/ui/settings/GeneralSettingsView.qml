import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// Automation and unknown files: four stored switches.
ScrollView {
    id: pane
    objectName: "generalPane"
    readonly property string navigationTitle: "General"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        x: 20
        y: 20
        width: pane.availableWidth - 40
        spacing: 16
        GroupBox {
            title: "Automation"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                PaneSwitch {
                    objectName: "launchAtLoginSwitch"
                    text: "Launch at login"
                    checked: GeneralSafetyPane.launchAtLogin
                    onToggled: GeneralSafetyPane.launchAtLogin = checked
                }
                PaneSwitch {
                    objectName: "startAutomaticallySwitch"
                    text: "Start backup automatically when camera media is detected"
                    checked: GeneralSafetyPane.startAutomatically
                    onToggled: GeneralSafetyPane.startAutomatically = checked
                }
                PaneSwitch {
                    objectName: "notificationsSwitch"
                    text: "Show desktop notifications"
                    checked: GeneralSafetyPane.notifications
                    onToggled: GeneralSafetyPane.notifications = checked
                }
            }
        }
        GroupBox {
            title: "Unknown files"
            Layout.fillWidth: true
            PaneSwitch {
                objectName: "preserveUnknownSwitch"
                text: "Preserve unrecognized files alongside the archive"
                checked: GeneralSafetyPane.preserveUnknownFiles
                onToggled: GeneralSafetyPane.preserveUnknownFiles = checked
            }
        }
    }
}
