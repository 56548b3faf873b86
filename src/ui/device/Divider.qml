import QtQuick
import QtQuick.Layouts
import "qrc:/ui/common"

Rectangle {
    implicitHeight: 1
    color: Theme.separator
    Layout.fillWidth: true
}
