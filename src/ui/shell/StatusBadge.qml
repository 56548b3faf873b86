import QtQuick
import QtQuick.Layouts
import ui.common

// A capsule naming the application's status, with its icon.
Capsule {
    id: badge
    property string text
    property string symbol
    objectName: "statusBadge"
    color: Theme.translucentMaterial
    border.color: Theme.separator
    border.width: 1
    horizontalInset: 12
    verticalInset: 7
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    IconLabel {
        symbol: badge.symbol
        text: badge.text
    }
}
