import QtQuick
import ui.common

// A capsule naming a platform: green when active, secondary otherwise.
Capsule {
    id: pill
    property string name
    property bool active: false
    readonly property color tone: active ? Theme.green : Theme.secondaryText
    objectName: "platformPill"
    horizontalInset: 8
    verticalInset: 4
    color: Theme.tinted(tone, 0.1 * tone.a)
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    Label {
        text: pill.name
        color: pill.tone
        font.pixelSize: Theme.caption
        font.bold: true
        wrapMode: Text.NoWrap
    }
}
