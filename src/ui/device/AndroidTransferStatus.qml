import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The live status of the Android operation that runs or ran last, whichever phone it belongs to.
ColumnLayout {
    id: panel
    objectName: "transferStatus"
    readonly property alias presenter: presenter
    readonly property transferSnapshot snap: presenter.snapshot
    readonly property transferClockTexts timed: presenter.timed
    spacing: 10
    Layout.topMargin: 3
    Layout.bottomMargin: 3

    TransferStatusPresenter {
        id: presenter
        appStore: Ui.store
    }

    // The keyboard focus for a run just started, shown as Tab would show it: Cancel, or the log
    // when there is nothing to cancel.
    function takeFocus() {
        if (cancelButton.visible)
            cancelButton.forceActiveFocus(Qt.TabFocusReason)
        else
            logList.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        Layout.fillWidth: true
        IconLabel {
            objectName: "phaseLabel"
            symbol: presenter.headline.symbol
            text: presenter.headline.text
            color: Tints.of(presenter.headline.tint)
            pixelSize: Theme.headline
            bold: true
            // What stopped an operation is a whole sentence.
            wraps: true
            Layout.fillWidth: true
        }
        Label {
            objectName: "fileCount"
            text: panel.snap.fileCount
            secondary: true
            font.pixelSize: Theme.subheadline
            font.family: Theme.monospaceFamily
            wrapMode: Text.NoWrap
        }
    }
    ProgressLine {
        objectName: "transferProgressBar"
        indeterminate: panel.snap.indeterminate
        value: panel.snap.fraction
        tint: Tints.of(panel.snap.progressTint)
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                objectName: "currentFile"
                text: panel.snap.currentFile
                font.pixelSize: Theme.subheadline
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            Label {
                objectName: "transferMessage"
                visible: text !== ""
                text: panel.snap.message
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
            Label {
                objectName: "archivingFile"
                visible: text !== ""
                text: panel.snap.archiving
                secondary: true
                font.pixelSize: Theme.caption
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                SymbolIcon { symbol: "externaldrive"; color: Theme.secondaryText; size: Theme.caption + 2 }
                Label {
                    objectName: "destination"
                    text: panel.snap.destination
                    secondary: true
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
        }
        ColumnLayout {
            spacing: 4
            Layout.alignment: Qt.AlignTop
            Label {
                objectName: "byteLine"
                visible: text !== ""
                text: panel.timed.byteLine
                font.family: Theme.monospaceFamily
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignRight
            }
            Label {
                objectName: "speed"
                visible: text !== ""
                text: panel.timed.speed
                secondary: true
                font.pixelSize: Theme.caption
                font.family: Theme.monospaceFamily
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignRight
            }
        }
        Button {
            id: cancelButton
            objectName: "cancelButton"
            visible: presenter.cancelOffered
            text: "Cancel"
            Layout.alignment: Qt.AlignTop
            onClicked: presenter.cancel()
        }
    }
    Flow {
        objectName: "counters"
        spacing: 16
        Layout.fillWidth: true
        Repeater {
            model: panel.snap.counters
            IconLabel {
                required property transferCounter modelData
                objectName: "counter"
                symbol: modelData.symbol
                text: modelData.text
                color: Tints.of(modelData.tint)
                pixelSize: Theme.caption
            }
        }
        Label {
            objectName: "verifyDeleteNote"
            visible: panel.snap.deletionNote
            text: "Deletion requires the separate Verify & Delete action"
            secondary: true
            font.pixelSize: Theme.caption
            wrapMode: Text.NoWrap
        }
    }
    Divider {}
    RowLayout {
        Layout.fillWidth: true
        Label { text: "Operation log"; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "logHeader"
            text: panel.timed.logHeader
            color: presenter.running ? Theme.green : Theme.secondaryText
            font.pixelSize: Theme.caption
            font.family: Theme.monospaceFamily
            wrapMode: Text.NoWrap
        }
    }
    ListView {
        id: logList
        objectName: "transferLog"
        model: presenter.log
        spacing: 4
        clip: true
        Layout.fillWidth: true
        Layout.minimumHeight: 72
        Layout.preferredHeight: Math.min(140, Math.max(72, contentHeight))
        Layout.maximumHeight: 140
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        // A row's height is known as soon as it is made: the message wraps at a width fixed
        // by the list, not by a layout that would narrow it later and leave the newest line cut.
        delegate: Item {
            id: logRow
            required property var time
            required property string text
            width: logList.width - 12 // qmllint disable unqualified
            height: Math.max(logTime.implicitHeight, logMessage.implicitHeight)
            Label {
                id: logTime
                objectName: "logTime"
                text: Format.standardTime(logRow.time)
                secondary: true
                font.pixelSize: Theme.caption
                font.family: Theme.monospaceFamily
                wrapMode: Text.NoWrap
                width: 70
            }
            TextEdit {
                id: logMessage
                objectName: "logMessage"
                x: logTime.width + 8
                width: logRow.width - x
                text: logRow.text
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        // Rests on the newest line: whenever the count changes, and once every operation ended,
        // also when a new line only replaced the oldest at the store's cap.
        function restOnNewest() {
            forceLayout()
            positionViewAtEnd()
        }
        Connections {
            target: presenter
            function onLogCountChanged() { logList.restOnNewest() }
            function onOperationEnded() { logList.restOnNewest() }
        }
        // The list grows to its height only as it lays its first lines out: a panel built anew
        // (the page shown again) rests on its newest line as well. Once at its full height the
        // list changes height only with the number of lines.
        onHeightChanged: positionViewAtEnd()
    }
}
