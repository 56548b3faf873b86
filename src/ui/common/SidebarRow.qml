import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts

// One selectable row of a sidebar: an icon (or a leading item) and its text. A click, Space,
// Return or the press action of assistive technology activates it; Up and Down move the keyboard
// focus to the row above or below in the same sidebar.
Controls.AbstractButton {
    id: row
    property string key
    property string symbol
    property bool selected: false
    default property alias leading: leadingHolder.data
    // What Up and Down look for among the sidebar's items.
    readonly property bool sidebarRow: true
    signal activated()

    objectName: "sidebarRow:" + key
    implicitHeight: Math.max(28, contentItem.implicitHeight + 8)
    Layout.fillWidth: true
    hoverEnabled: true
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.Button
    Accessible.selected: selected

    onClicked: activated()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onUpPressed: moveFocus(-1)
    Keys.onDownPressed: moveFocus(1)

    function moveFocus(step) {
        const rows = []
        const siblings = parent.children
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i].sidebarRow === true && siblings[i].visible)
                rows.push(siblings[i])
        }
        const next = rows[rows.indexOf(row) + step]
        if (next)
            next.forceActiveFocus(step < 0 ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    background: Rectangle {
        radius: 6
        color: row.selected ? Theme.selection : (row.hovered ? Theme.quaternaryFill : "transparent")
    }
    // The leading item's slot is named for the alias above, so the content is built with the row.
    contentItem: RowLayout { // qmllint disable deferred-property-id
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
}
