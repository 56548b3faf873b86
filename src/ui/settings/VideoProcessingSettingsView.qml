import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// "Video Processing": whether verified videos get MP4 compatibility copies, where they go, the
// fixed rules, and the catch-up over videos already archived.
ScrollView {
    id: pane
    objectName: "videoProcessingSettingsView"
    readonly property string navigationTitle: "Video Processing"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        x: 20
        width: pane.availableWidth - 40
        spacing: 18

        Item { implicitHeight: 4 }

        FormSection {
            header: "Automatic Video Transcoding"
            Switch {
                objectName: "transcodeSwitch"
                text: "Create MP4 compatibility copies"
                checked: VideoProcessing.enabled
                Accessible.name: text
                onToggled: VideoProcessing.setEnabled(checked)
            }
            Label {
                secondary: true
                text: "Optional processing after the original has been copied and SHA-256 verified. MP4 and MKV sources are left unchanged; every other supported video format gets an additional MP4 copy. The original is always preserved."
                Layout.fillWidth: true
            }
        }

        FormSection {
            header: "Rules"
            RuleRow { label: "Input"; value: "Videos except .mp4 and .mkv" }
            RuleRow { label: "Output"; value: "MP4 · hardware-accelerated HEVC when available" }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Original" }
                Item { Layout.fillWidth: true }
                IconLabel {
                    objectName: "originalRetained"
                    symbol: "checkmark.shield.fill"
                    text: "Always retained"
                    color: Theme.green
                }
            }
        }

        FormSection {
            header: "Compatibility-copy destination"
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Destination" }
                TextField {
                    objectName: "destinationField"
                    text: VideoProcessing.destination
                    Accessible.name: "Destination"
                    Layout.fillWidth: true
                    onTextEdited: VideoProcessing.setDestination(text)
                }
                Button {
                    objectName: "chooseDestination"
                    text: "Choose…"
                    Accessible.name: text
                    onClicked: {
                        const path = Ui.chooseFolder("Choose", VideoProcessing.destination)
                        if (path !== null && path !== undefined && path !== "")
                            VideoProcessing.setDestination(path)
                    }
                }
            }
            TextEdit {
                objectName: "exampleLine"
                text: VideoProcessing.example
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.secondaryText
                font.pixelSize: Theme.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.fillWidth: true
                SymbolButton {
                    objectName: "catchUpVideos"
                    text: "Catch Up Existing Verified Videos…"
                    symbol: "arrow.triangle.2.circlepath"
                    enabled: VideoProcessing.catchUpEnabled
                    Accessible.name: text
                    onClicked: VideoProcessing.catchUp()
                }
                Label {
                    objectName: "videoStatus"
                    visible: VideoProcessing.hasStatus
                    text: VideoProcessing.status
                    color: VideoProcessing.statusIsFailure ? Theme.orange : Theme.secondaryText
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }
    }

    component RuleRow: RowLayout {
        property string label
        property string value
        Layout.fillWidth: true
        Label { text: parent.label }
        Item { Layout.fillWidth: true }
        Label { text: parent.value; secondary: true; wrapMode: Text.NoWrap }
    }
}
