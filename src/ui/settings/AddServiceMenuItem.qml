import QtQuick
import QtQuick.Controls

// One entry of the "Add Service" menu: the presenter's item at `item`.
MenuItem {
    property int item
    readonly property var entry: servicesPane.addServiceItems[item]
    objectName: "addService:" + entry.title
    text: entry.title
    icon.source: "image://symbol/" + entry.icon
    Accessible.name: text
    onTriggered: servicesPane.addService(item)
}
