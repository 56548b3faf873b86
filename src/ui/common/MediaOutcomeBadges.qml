import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// The outcome badges of one session; compact badges show the icon alone, with the text as
// tooltip and accessible name.
RowLayout {
    id: badges
    property sessionWidget session
    property bool compact: true
    spacing: 5

    Repeater {
        model: badges.session.badges
        Capsule {
            id: badge
            required property symbolText modelData
            objectName: "badge"
            property string text: modelData.text
            property string symbol: modelData.symbol
            color: Theme.quaternaryFill
            horizontalInset: badges.compact ? 4 : 7 // qmllint disable unqualified
            verticalInset: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            Row {
                spacing: 4
                SymbolIcon {
                    symbol: badge.symbol
                    size: Theme.caption2 + 2
                    color: Theme.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    visible: !badges.compact // qmllint disable unqualified
                    text: badge.text
                    font.pixelSize: Theme.caption2
                    wrapMode: Text.NoWrap
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            HoverHandler { id: hover }
            ToolTip.visible: badges.compact && hover.hovered // qmllint disable unqualified
            ToolTip.text: text
        }
    }
}
