import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// "Connect Flickr": the user's own API key and secret, handed to the store as typed. The sheet
// keeps them only while it is open; the secret is never shown.
Dialog {
    id: sheet
    objectName: "flickrSheet"
    property string serviceId

    function openFor(id) {
        serviceId = id
        keyField.text = ""
        secretField.text = ""
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 590
    modal: true
    padding: 24
    // Named "Connect Flickr" for assistive technology; the heading is drawn in the content.
    title: "Connect Flickr"
    header: null
    // Takes the keyboard focus while open, in the key field, and gives it back when it closes.
    focus: true
    onOpened: keyField.forceActiveFocus(Qt.TabFocusReason)
    onClosed: {
        keyField.text = ""
        secretField.text = ""
    }

    ColumnLayout {
        width: sheet.availableWidth
        spacing: 18

        ColumnLayout {
            spacing: 5
            Layout.fillWidth: true
            Label {
                text: sheet.title
                font.pixelSize: Theme.title2
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Label {
                secondary: true
                text: "Enter the API key and secret from Flickr App Garden. They will be saved in the desktop keyring, not Kelvarro's settings or logs."
                Layout.fillWidth: true
            }
        }
        GridLayout {
            columns: 2
            columnSpacing: 12
            rowSpacing: 10
            Label { text: "API key" }
            TextField {
                id: keyField
                objectName: "flickrKey"
                placeholderText: "Flickr API key"
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: "API key"
                Layout.preferredWidth: 360
            }
            Label { text: "API secret" }
            TextField {
                id: secretField
                objectName: "flickrSecret"
                placeholderText: "Flickr API secret"
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                Accessible.name: "API secret"
                Accessible.passwordEdit: true
                Layout.preferredWidth: 360
            }
        }
        IconLabel {
            symbol: "lock.shield.fill"
            text: "Your browser will open so you can grant write access. Kelvarro never receives your Flickr password."
            color: Theme.secondaryText
            pixelSize: Theme.caption
        }
        RowLayout {
            Layout.fillWidth: true
            LinkButton {
                objectName: "flickrAppGarden"
                text: "Flickr App Garden"
                onClicked: Ui.openUrl(ServicesPane.flickrAppGardenAddress)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "flickrCancel"
                text: "Cancel"
                Accessible.name: text
                onClicked: sheet.close()
            }
            Button {
                objectName: "authorizeFlickr"
                text: "Authorize Flickr"
                highlighted: true
                enabled: ServicesPane.canAuthorizeFlickr(keyField.text, secretField.text)
                Accessible.name: text
                onClicked: {
                    ServicesPane.configureFlickr(sheet.serviceId, keyField.text, secretField.text)
                    sheet.close()
                }
            }
        }
    }
}
