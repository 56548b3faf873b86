import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.settings

// One entry of the "Add Service" menu: the presenter's item at `item`.
MenuItem {
    id: menuItem
    property int item
    readonly property addServiceItem entry: ServicesPane.addServiceItems[item]
    readonly property string symbol: entry.icon
    objectName: "addService:" + entry.title
    text: entry.title
    Accessible.name: text
    // Icon and text only: no check mark or submenu arrow pictures from the style.
    indicator: null
    arrow: null
    onTriggered: ServicesPane.addService(item)

    contentItem: RowLayout {
        spacing: 8
        SymbolIcon {
            symbol: menuItem.symbol
            color: Theme.blue
            size: 14
        }
        Text {
            text: menuItem.text
            font: menuItem.font
            color: Theme.primaryText
            Layout.fillWidth: true
        }
    }
}
