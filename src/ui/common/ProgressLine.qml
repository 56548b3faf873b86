import QtQuick

// A progress bar without a label: `value` of a total of 1, or a moving segment while the total
// is not known (`indeterminate`).
Rectangle {
    id: bar
    property real value: 0
    // Assistive technology reads `value` between these bounds.
    readonly property real minimumValue: 0
    readonly property real maximumValue: 1
    property color tint: Theme.blue
    property bool indeterminate: false
    implicitHeight: 6
    radius: height / 2
    color: Theme.quaternaryFill
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Progress"

    Rectangle {
        visible: !bar.indeterminate
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: parent.radius
        color: bar.tint
    }
    Rectangle {
        id: segment
        visible: bar.indeterminate
        width: parent.width / 4
        height: parent.height
        radius: parent.radius
        color: bar.tint
        NumberAnimation on x {
            running: bar.indeterminate && bar.visible
            from: 0
            to: bar.width - segment.width
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
