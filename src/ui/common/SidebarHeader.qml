import QtQuick
import QtQuick.Layouts

// A section header of a sidebar.
Label {
    font.pixelSize: Theme.caption
    font.bold: true
    secondary: true
    topPadding: 10
    leftPadding: 8
    Accessible.role: Accessible.Heading
    Layout.fillWidth: true
}
