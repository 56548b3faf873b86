import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"

// The confirmation of a phone action. A destructive one starts with the focus on Cancel and
// ignores Return, so a key press never deletes; only a deliberate press of its button does.
Dialog {
    id: dialog
    property var presenter
    readonly property var texts: presenter.confirmationTexts
    readonly property bool destructive: texts.destructive === true
    modal: true
    Connections {
        target: dialog.presenter
        function onConfirmationChanged() {
            if (dialog.presenter.confirmation !== "")
                dialog.open()
            else
                dialog.close()
        }
    }
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 40)
    closePolicy: Popup.CloseOnEscape
    padding: 20
    onRejected: presenter.dismissConfirmation()
    onOpened: (destructive ? cancelButton : confirmButton).forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        Keys.onReturnPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.presenter.confirm() }
        Keys.onEnterPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.presenter.confirm() }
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
                Keys.onReturnPressed: event => { event.accepted = true; dialog.presenter.dismissConfirmation() }
                Keys.onEnterPressed: event => { event.accepted = true; dialog.presenter.dismissConfirmation() }
                onClicked: dialog.presenter.dismissConfirmation()
            }
            Button {
                id: confirmButton
                objectName: "confirmationConfirm"
                text: dialog.texts.confirmLabel || ""
                palette.buttonText: dialog.destructive ? Theme.red : Theme.primaryText
                Keys.onReturnPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.presenter.confirm() }
                Keys.onEnterPressed: event => { event.accepted = true; if (!dialog.destructive) dialog.presenter.confirm() }
                onClicked: dialog.presenter.confirm()
            }
        }
    }
}
