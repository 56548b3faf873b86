import QtQuick
import ui.common

// The picture of a device: its custom image, the bundled camera picture, or its symbol. Takes
// the size its parent gives it.
Item {
    id: view
    // The device record (the "record" role of the store's device list).
    property var device
    readonly property devicePicture picture: Widgets.picture(device)
    readonly property bool showsImage: String(picture.image) !== ""
    readonly property string symbol: showsImage ? "" : picture.symbol

    PictureItem {
        objectName: "deviceImage"
        anchors.fill: parent
        visible: view.showsImage
        source: view.showsImage ? view.picture.image : ""
    }
    SymbolIcon {
        objectName: "deviceSymbol"
        anchors.fill: parent
        anchors.margins: 10
        visible: !view.showsImage
        symbol: view.symbol
        color: Theme.secondaryText
    }
}
