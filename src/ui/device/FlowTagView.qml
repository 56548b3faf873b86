import QtQuick
import QtQuick.Layouts
import ui.common

// Tags in one row when they fit the width, else one under the other.
Item {
    id: view
    property var values: []
    readonly property real rowWidth: {
        var w = 0
        for (var i = 0; i < measure.count; ++i)
            w += measure.itemAt(i).implicitWidth + (i > 0 ? grid.columnSpacing : 0)
        return w
    }
    implicitHeight: grid.implicitHeight
    implicitWidth: grid.implicitWidth
    Layout.fillWidth: true

    component Tag: Capsule {
        id: tag
        property string text
        color: Theme.quaternaryFill
        horizontalInset: 8
        verticalInset: 5
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        IconLabel {
            symbol: "checkmark.circle.fill"
            text: tag.text
            color: Theme.secondaryText
            pixelSize: Theme.caption
        }
    }

    Repeater {
        id: measure
        model: view.values
        Tag { required property string modelData; visible: false; text: modelData }
    }
    Grid {
        id: grid
        columns: view.rowWidth <= view.width ? Math.max(1, view.values.length) : 1
        columnSpacing: 8
        rowSpacing: 6
        Repeater {
            model: view.values
            Tag { required property string modelData; objectName: "tag"; text: modelData }
        }
    }
}
