import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The store's activity events, newest first, filtered by severity and a search of the messages.
// A new page starts with "All" and an empty search.
Rectangle {
    id: page
    objectName: "activityPage"
    color: Theme.windowBackground

    ActivityPresenter {
        id: presenter
        appStore: Ui.store
        search: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 16
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Live Activity"
                font.pixelSize: Theme.largeTitle
                font.bold: true
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "searchField"
                placeholderText: "Search logs"
                Layout.preferredWidth: 220
                Accessible.name: "Search logs"
            }
        }
        RowLayout {
            spacing: 8
            Label { text: "Filter"; wrapMode: Text.NoWrap }
            TabBar {
                id: filter
                objectName: "severityFilter"
                Layout.maximumWidth: 460
                Layout.preferredWidth: 420
                currentIndex: presenter.segment
                onCurrentIndexChanged: presenter.segment = currentIndex
                Accessible.name: "Filter"
                Repeater {
                    model: presenter.segments
                    TabButton {
                        required property string modelData
                        objectName: "segment" + modelData
                        text: modelData
                        Accessible.name: modelData
                    }
                }
            }
        }
        ListView {
            id: list
            objectName: "activityList"
            model: presenter
            spacing: 6
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            EmptyState {
                objectName: "noMatchingEvents"
                visible: presenter.noMatch !== ""
                width: list.width
                y: 80
                symbol: "magnifyingglass"
                title: "No Matching Events"
                description: presenter.noMatch
                Accessible.name: title + ". " + description
            }
            delegate: RowLayout {
                required property var time
                required property string text
                required property string severityLabel
                required property string severityTint
                objectName: "activityRow"
                width: list.width - 12 // qmllint disable unqualified
                spacing: 8
                Accessible.role: Accessible.ListItem
                Accessible.name: timeLabel.text + " " + severityLabel + " " + text
                Label {
                    id: timeLabel
                    text: Format.standardTime(parent.time)
                    secondary: true
                    font.family: Theme.monospaceFamily
                    wrapMode: Text.NoWrap
                    Layout.preferredWidth: 85
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "severityLabel"
                    text: parent.severityLabel
                    color: Tints.of(parent.severityTint)
                    font.pixelSize: Theme.caption
                    font.bold: true
                    wrapMode: Text.NoWrap
                    Layout.preferredWidth: 70
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                }
                Label {
                    objectName: "eventMessage"
                    text: parent.text
                    Layout.fillWidth: true
                }
            }
        }
    }
}
