import QtQuick

// A determinate progress bar without a label: `value` of a total of 1.
Rectangle {
    id: bar
    property real value: 0
    implicitHeight: 6
    radius: height / 2
    color: Theme.quaternaryFill
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Progress"

    Rectangle {
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: parent.radius
        color: Theme.blue
    }
}
