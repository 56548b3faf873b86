import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"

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
                    checked: generalSafetyPane.launchAtLogin
                    onToggled: generalSafetyPane.launchAtLogin = checked
                }
                PaneSwitch {
                    objectName: "startAutomaticallySwitch"
                    text: "Start backup automatically when camera media is detected"
                    checked: generalSafetyPane.startAutomatically
                    onToggled: generalSafetyPane.startAutomatically = checked
                }
                PaneSwitch {
                    objectName: "notificationsSwitch"
                    text: "Show desktop notifications"
                    checked: generalSafetyPane.notifications
                    onToggled: generalSafetyPane.notifications = checked
                }
            }
        }
        GroupBox {
            title: "Unknown files"
            Layout.fillWidth: true
            PaneSwitch {
                objectName: "preserveUnknownSwitch"
                text: "Preserve unrecognized files alongside the archive"
                checked: generalSafetyPane.preserveUnknownFiles
                onToggled: generalSafetyPane.preserveUnknownFiles = checked
            }
        }
    }
}
