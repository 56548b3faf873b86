import QtQuick
import QtQuick.Layouts
import ui.common

// The media counts of one session: images, videos and audio; then the output formats and the
// transcoded count.
ColumnLayout {
    id: summary
    // The session as Widgets.session gives it.
    property sessionWidget session
    spacing: 7

    RowLayout {
        objectName: "mediaCounts"
        spacing: 16
        Repeater {
            model: summary.session.mediaItems
            IconLabel {
                required property symbolText modelData
                symbol: modelData.symbol
                text: modelData.text
                pixelSize: Theme.caption
            }
        }
    }
    RowLayout {
        spacing: 7
        Layout.fillWidth: true
        Label {
            objectName: "formatsLine"
            text: summary.session.formatsLine
            secondary: true
            font.pixelSize: Theme.caption2
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Layout.fillWidth: text !== ""
        }
        Label {
            visible: summary.session.showsTranscoded
            text: "·"
            color: Theme.tertiaryText
            font.pixelSize: Theme.caption2
        }
        IconLabel {
            objectName: "transcodedLabel"
            visible: summary.session.showsTranscoded
            symbol: "arrow.triangle.2.circlepath"
            text: summary.session.transcodedText
            color: Theme.secondaryText
            pixelSize: Theme.caption2
        }
    }
}
