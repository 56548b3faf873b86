import QtQuick
import QtQuick.Layouts
import "qrc:/ui/common"

// One selectable row of a sidebar: an icon (or a leading item) and its text.
Rectangle {
    id: row
    property string key
    property string text
    property string symbol
    property bool selected: false
    default property alias leading: leadingHolder.data
    signal activated()

    objectName: "sidebarRow:" + key
    implicitHeight: Math.max(28, content.implicitHeight + 8)
    radius: 6
    color: selected ? Theme.selection : (mouse.containsMouse ? Theme.quaternaryFill : "transparent")
    Layout.fillWidth: true
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.selected: selected
    Accessible.onPressAction: row.activated()
    Keys.onSpacePressed: row.activated()
    Keys.onReturnPressed: row.activated()

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        SymbolIcon {
            visible: row.symbol !== ""
            symbol: row.symbol
            color: row.selected ? Theme.white : Theme.blue
            size: 16
        }
        Item {
            id: leadingHolder
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.fillWidth: true
        }
        Label {
            visible: leadingHolder.children.length === 0
            text: row.text
            color: row.selected ? Theme.white : Theme.primaryText
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: { row.forceActiveFocus(); row.activated() }
    }
}
