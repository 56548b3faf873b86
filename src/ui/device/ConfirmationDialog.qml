import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The confirmation of a phone action. A destructive one starts with the focus on Cancel and
// ignores Return, so a key press never deletes; only a deliberate press of its button does.
Dialog {
    id: dialog
    // The Android panel's presenter, which holds the open confirmation.
    property var panel
    readonly property confirmationText texts: panel.confirmationTexts
    readonly property bool destructive: texts.destructive === true
    // Named by its title for assistive technology; the title is drawn in the content below.
    title: texts.title || ""
    header: null
    modal: true
    // Takes the keyboard focus while open and gives it back when it closes.
    focus: true
    Connections {
        target: dialog.panel
        function onConfirmationChanged() {
            if (dialog.panel.confirmation !== "")
                dialog.open()
            else
                dialog.close()
        }
    }
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 40)
    closePolicy: Popup.CloseOnEscape
    padding: 20
    onRejected: panel.dismissConfirmation()
    onOpened: (destructive ? cancelButton : confirmButton).forceActiveFocus(Qt.TabFocusReason)

    contentItem: ColumnLayout {
        spacing: 12
        Keys.onReturnPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.panel.confirm() }
        Keys.onEnterPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.panel.confirm() }
        Label {
            objectName: "confirmationTitle"
            text: dialog.texts.title || ""
            font.pixelSize: Theme.headline
            font.bold: true
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "confirmationMessage"
            text: dialog.texts.message || ""
            font.pixelSize: Theme.callout
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 10
            Layout.topMargin: 6
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "confirmationCancel"
                text: "Cancel"
                Keys.onReturnPressed: event => { event.accepted = true; dialog.panel.dismissConfirmation() }
                Keys.onEnterPressed: event => { event.accepted = true; dialog.panel.dismissConfirmation() }
                onClicked: dialog.panel.dismissConfirmation()
            }
            Button {
                id: confirmButton
                objectName: "confirmationConfirm"
                text: dialog.texts.confirmLabel || ""
                palette.buttonText: dialog.destructive ? Theme.red : Theme.primaryText
                Keys.onReturnPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.panel.confirm() }
                Keys.onEnterPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.panel.confirm() }
                onClicked: dialog.panel.confirm()
            }
        }
    }
}
