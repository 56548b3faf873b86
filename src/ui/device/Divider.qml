import QtQuick
import QtQuick.Layouts
import ui.common

Rectangle {
    implicitHeight: 1
    color: Theme.separator
    Layout.fillWidth: true
}
