import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// The fixed About pane: icon tile, name, description, the maker's links and the version.
ScrollView {
    id: pane
    objectName: "aboutPane"
    readonly property string navigationTitle: "About"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: pane.availableWidth
        spacing: 22

        Item { implicitHeight: 18 }
        Rectangle {
            objectName: "iconTile"
            width: 128
            height: 128
            radius: 24
            Layout.alignment: Qt.AlignHCenter
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Theme.blue, 1.3) }
                GradientStop { position: 1; color: Theme.blue }
            }
            SymbolIcon { anchors.centerIn: parent; symbol: "camera.fill"; color: Theme.white; size: 64 }
            SymbolIcon {
                symbol: "bolt.fill"
                color: Theme.yellow
                size: 26
                x: parent.width / 2 + 43 - width / 2
                y: parent.height / 2 - 38 - height / 2
            }
        }
        ColumnLayout {
            spacing: 7
            Layout.alignment: Qt.AlignHCenter
            Label { text: "Quorvel Kelvarro"; font.pixelSize: Theme.largeTitle; font.bold: true; Layout.alignment: Qt.AlignHCenter }
            Label { text: "automated backup"; secondary: true; font.pixelSize: Theme.title3; Layout.alignment: Qt.AlignHCenter }
            Label { text: "move · sync · delete"; color: Theme.blue; font.pixelSize: Theme.headline; font.bold: true; Layout.alignment: Qt.AlignHCenter }
        }
        Label {
            text: "Safely move media from cameras and phones, synchronize verified copies across prioritized destinations, and delete originals only when your required services have succeeded."
            secondary: true
            horizontalAlignment: Text.AlignHCenter
            Layout.maximumWidth: 500
            Layout.preferredWidth: Math.min(500, pane.availableWidth - 80)
            Layout.alignment: Qt.AlignHCenter
        }
        Rectangle {
            height: 1
            color: Theme.separator
            Layout.preferredWidth: Math.min(420, pane.availableWidth - 80)
            Layout.alignment: Qt.AlignHCenter
        }
        ColumnLayout {
            spacing: 8
            Layout.alignment: Qt.AlignHCenter
            Label { text: "by Quorvel"; font.pixelSize: Theme.headline; font.bold: true; Layout.alignment: Qt.AlignHCenter }
            LinkButton {
                objectName: "webLink"
                text: Links.webPageText
                font.pixelSize: Theme.title3
                Layout.alignment: Qt.AlignHCenter
                onClicked: Ui.openUrl(Links.webPage)
            }
            RowLayout {
                spacing: 16
                Layout.alignment: Qt.AlignHCenter
                LinkButton { objectName: "privacyLink"; text: "Privacy"; onClicked: Ui.openUrl(Links.privacyPage) }
                LinkButton { objectName: "aboutBugLink"; text: "Report a Bug"; onClicked: Ui.openUrl(Links.aboutBugReport) }
                LinkButton { objectName: "donationLink"; text: Links.donationText; onClicked: Ui.openUrl(Links.donationPage) }
            }
            Label {
                text: "Bug reports are appreciated. Kelvarro is independently maintained in limited spare time, so responses and fixes may take a while. Thank you for being patient."
                secondary: true
                font.pixelSize: Theme.caption
                horizontalAlignment: Text.AlignHCenter
                Layout.preferredWidth: Math.min(460, pane.availableWidth - 80)
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "versionText"
                text: "Beta version " + Links.version
                color: Theme.tertiaryText
                font.pixelSize: Theme.caption
                Layout.alignment: Qt.AlignHCenter
            }
        }
        Item { implicitHeight: 18 }
    }
}
