import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// The deletion policy and the free-space safety margin.
ScrollView {
    id: pane
    objectName: "safetyPane"
    readonly property string navigationTitle: "Safety"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        x: 20
        y: 20
        width: pane.availableWidth - 40
        spacing: 16
        GroupBox {
            title: "Originals"
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "After every required copy is SHA-256 verified"; Layout.fillWidth: true }
                    ComboBox {
                        objectName: "deletionPolicyPicker"
                        model: GeneralSafetyPane.deletionPolicies
                        currentIndex: GeneralSafetyPane.deletionPolicyIndex
                        Accessible.name: "After every required copy is SHA-256 verified"
                        Layout.preferredWidth: 300
                        onActivated: (index) => GeneralSafetyPane.deletionPolicyIndex = index
                    }
                }
                Label {
                    text: "Kelvarro never deletes a source file unless its destination exists, its size matches, and its SHA-256 hash equals the recorded source hash."
                    secondary: true
                    font.pixelSize: Theme.caption
                    Layout.fillWidth: true
                }
            }
        }
        GroupBox {
            title: "Storage"
            Layout.fillWidth: true
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                Label { text: "Free-space safety margin"; wrapMode: Text.NoWrap }
                Slider {
                    objectName: "marginSlider"
                    from: 0
                    to: 30
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: GeneralSafetyPane.safetyMarginPercent
                    Accessible.name: "Free-space safety margin"
                    Layout.fillWidth: true
                    onMoved: GeneralSafetyPane.safetyMarginPercent = value
                }
                Label {
                    objectName: "marginLabel"
                    text: GeneralSafetyPane.safetyMarginLabel
                    font.family: Theme.monospaceFamily
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.NoWrap
                    Layout.preferredWidth: 36
                }
            }
        }
    }
}
