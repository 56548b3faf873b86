import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts

// A modal confirmation: its title, a message, "Cancel" and a confirm button. A destructive one
// starts with the focus on Cancel and ignores Return, so a key press never confirms it; only a
// deliberate press of its button does. Confirming closes it and emits `confirmed`; Cancel and
// Escape close it and emit `rejected`.
Controls.Dialog {
    id: dialog
    property string message
    property string confirmText
    property bool destructive: false
    // Return and Enter press the focused button, and confirm from elsewhere in the dialog; never
    // a destructive confirmation. Off, they do nothing: Qt 6.4's buttons take only Space.
    property bool returnActivates: true
    signal confirmed()

    // Named by its title for assistive technology; the title is drawn in the content below.
    header: null
    parent: Controls.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 520) - 40)
    modal: true
    closePolicy: Controls.Popup.CloseOnEscape
    padding: 20
    // Takes the keyboard focus while open and gives it back when it closes.
    focus: true
    onOpened: (dialog.destructive ? cancelButton : confirmButton).forceActiveFocus(Qt.TabFocusReason)
    onAccepted: dialog.confirmed()

    function confirmByKey(event: KeyEvent) {
        event.accepted = dialog.returnActivates
        if (dialog.returnActivates && !dialog.destructive)
            dialog.accept()
    }
    function cancelByKey(event: KeyEvent) {
        event.accepted = dialog.returnActivates
        if (dialog.returnActivates)
            dialog.reject()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12
        Keys.onReturnPressed: event => dialog.confirmByKey(event)
        Keys.onEnterPressed: event => dialog.confirmByKey(event)
        Label {
            objectName: "confirmationTitle"
            text: dialog.title
            font.pixelSize: Theme.headline
            font.bold: true
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "confirmationMessage"
            text: dialog.message
            font.pixelSize: Theme.callout
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 10
            Layout.topMargin: 6
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Controls.Button {
                id: cancelButton
                objectName: "confirmationCancel"
                text: "Cancel"
                Keys.onReturnPressed: event => dialog.cancelByKey(event)
                Keys.onEnterPressed: event => dialog.cancelByKey(event)
                onClicked: dialog.reject()
            }
            Controls.Button {
                id: confirmButton
                objectName: "confirmationConfirm"
                text: dialog.confirmText
                palette.buttonText: dialog.destructive ? Theme.red : Theme.primaryText
                Keys.onReturnPressed: event => dialog.confirmByKey(event)
                Keys.onEnterPressed: event => dialog.confirmByKey(event)
                onClicked: dialog.accept()
            }
        }
    }
}
