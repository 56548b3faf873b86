import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// "Destinations": one editor per archive rule of the configuration, in stored order.
ScrollView {
    id: pane
    objectName: "destinationsSettingsView"
    readonly property string navigationTitle: "Destinations"
    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        x: 24
        width: pane.availableWidth - 48
        spacing: 18

        Item { implicitHeight: 6 }
        Label {
            text: "File Destinations"
            font.pixelSize: Theme.title
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Label {
            secondary: true
            text: "Choose where each media type is archived. Templates support {year}, {month}, {day}, {device}, and {filename}."
            Layout.fillWidth: true
        }
        Repeater {
            objectName: "destinationEditors"
            model: DestinationsPane
            DestinationRuleEditor {
                Layout.fillWidth: true
            }
        }
        Item { implicitHeight: 6 }
    }
}
