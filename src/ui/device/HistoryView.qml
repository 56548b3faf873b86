import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// Every backup session the store holds, newest first.
Rectangle {
    id: page
    objectName: "historyPage"
    color: Theme.windowBackground

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18
        Label {
            text: "Backup History"
            font.pixelSize: Theme.largeTitle
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        ListView {
            id: list
            objectName: "historyList"
            model: Ui.sessions
            spacing: 8
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: SessionRow {
                width: list.width - 12 // qmllint disable unqualified
            }
        }
    }
}
