import QtQuick
import QtQuick.Layouts
import ui.common

// One titled box of the user guide.
Rectangle {
    id: section
    property string title
    property string icon
    property color tint: Theme.primaryText
    default property alias content: items.data
    objectName: "guideSection"
    radius: 8
    color: Theme.quaternaryFill
    implicitHeight: layout.implicitHeight + 24
    Layout.fillWidth: true

    ColumnLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        IconLabel {
            objectName: "guideSectionTitle"
            symbol: section.icon
            text: section.title
            color: section.tint
            pixelSize: Theme.title2
            bold: true
            Accessible.role: Accessible.Heading
        }
        ColumnLayout {
            id: items
            spacing: 13
            Layout.fillWidth: true
            Layout.margins: 8
        }
    }
}
