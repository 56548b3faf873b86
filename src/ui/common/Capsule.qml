import QtQuick

// A rounded capsule behind a row of content, with the insets the content asks for.
Rectangle {
    id: capsule
    default property alias content: holder.data
    property int horizontalInset: 12
    property int verticalInset: 7
    radius: height / 2
    implicitWidth: holder.childrenRect.width + 2 * horizontalInset
    implicitHeight: holder.childrenRect.height + 2 * verticalInset

    Item {
        id: holder
        x: capsule.horizontalInset
        y: capsule.verticalInset
        width: childrenRect.width
        height: childrenRect.height
    }
}
