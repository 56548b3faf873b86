import QtQuick

// The ring around a control or row that has the keyboard focus, drawn just outside its parent
// (`inset` moves it inside, for rows that touch their neighbours).
Rectangle {
    objectName: "focusRing"
    property bool shown: parent ? parent.activeFocus : false
    property real inset: -3
    anchors.fill: parent
    anchors.margins: inset
    visible: shown
    z: 1000
    // The ring goes on any item, so the parent's corners are looked up by name.
    readonly property var host: parent
    radius: (host && host.radius !== undefined ? host.radius : 4) - inset
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    Accessible.ignored: true
}
