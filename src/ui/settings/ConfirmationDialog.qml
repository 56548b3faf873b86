import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// A modal confirmation: its title always visible, a message, a confirm button and "Cancel",
// which does nothing.
Dialog {
    id: dialog
    property string dialogTitle
    property string message
    property string confirmText
    property bool destructive: false
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 40 : 440)
    modal: true
    title: dialogTitle
    // Takes the keyboard focus while open (on Cancel when the action cannot be undone) and gives
    // it back when it closes.
    focus: true
    onOpened: (destructive ? cancelButton : confirmButton).forceActiveFocus(Qt.TabFocusReason)

    Label {
        objectName: "dialogMessage"
        width: dialog.availableWidth
        text: dialog.message
    }

    footer: DialogButtonBox {
        Button {
            id: cancelButton
            objectName: "dialogCancel"
            text: "Cancel"
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            id: confirmButton
            objectName: "dialogConfirm"
            text: dialog.confirmText
            Accessible.name: text
            palette.buttonText: dialog.destructive ? Theme.red : Theme.primaryText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: confirmed()
}
