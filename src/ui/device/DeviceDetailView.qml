import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.device

// The page of one device: picture and nickname, facts, the Android panel for a phone, identity,
// and the device's backup history.
ScrollView {
    id: page
    objectName: "devicePage"
    property string deviceID
    contentWidth: availableWidth
    contentHeight: presenter.found ? column.implicitHeight + 56 : availableHeight
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    clip: true
    background: Rectangle { color: Theme.windowBackground }

    DevicePagePresenter {
        id: presenter
        appStore: Ui.store
        deviceIDText: page.deviceID
    }
    readonly property devicePageTexts info: presenter.page

    EmptyState {
        objectName: "deviceNotFound"
        visible: !presenter.found
        width: page.availableWidth
        y: 120
        symbol: "questionmark"
        title: "Device not found"
    }

    ColumnLayout {
        id: column
        visible: presenter.found
        x: 28
        y: 28
        width: page.availableWidth - 56
        spacing: 22

        // Header.
        RowLayout {
            spacing: 20
            Layout.fillWidth: true
            Rectangle {
                objectName: "pictureBox"
                width: 180
                height: 135
                radius: 16
                color: Theme.tinted(Theme.quaternaryFill, Theme.quaternaryFill.a * 0.5)
                Layout.alignment: Qt.AlignTop
                DeviceImageView {
                    anchors.fill: parent
                    anchors.margins: 10
                    device: presenter.device
                }
            }
            ColumnLayout {
                spacing: 9
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                TextField {
                    id: nickname
                    objectName: "nicknameField"
                    placeholderText: "Device nickname"
                    // A name wider than the field is drawn smaller, down to the title size, so
                    // that it shows whole in a narrow window.
                    font.pixelSize: nameMetrics.advanceWidth <= width ? Theme.largeTitle
                        : Math.max(Theme.title2, Math.floor(Theme.largeTitle * width / nameMetrics.advanceWidth))
                    font.bold: true
                    background: Item {}
                    leftPadding: 0
                    Layout.fillWidth: true
                    // The field's width must not follow its font.
                    Layout.preferredWidth: 120
                    // Without the focus a name longer than the field shows from its start.
                    autoScroll: activeFocus
                    TextMetrics {
                        id: nameMetrics
                        font.pixelSize: Theme.largeTitle
                        font.bold: true
                        text: nickname.text
                    }
                    Accessible.name: text === "" ? placeholderText : text
                    // Follows the store, except while the user types into it.
                    Binding on text {
                        value: page.info.nickname
                        when: !nickname.activeFocus
                        restoreMode: Binding.RestoreNone
                    }
                    onTextEdited: presenter.setNickname(text)
                }
                Label {
                    objectName: "manufacturerModel"
                    text: page.info.manufacturerModel
                    secondary: true
                    Layout.fillWidth: true
                }
                IconLabel {
                    symbol: "sparkles"
                    text: "Facts detected automatically"
                    color: Theme.blue
                    pixelSize: Theme.caption
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "chooseImageButton"
                        text: "Choose Custom Image…"
                        font.pixelSize: Theme.caption
                        onClicked: {
                            var path = Ui.chooseFile("Use Device Image",
                                                     ["Images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp *.tif *.tiff *.webp)"], "")
                            if (path !== null && path !== undefined)
                                presenter.useImage(path)
                        }
                    }
                    Button {
                        objectName: "useModelImageButton"
                        visible: page.info.hasCustomImage
                        text: "Use Model Image"
                        font.pixelSize: Theme.caption
                        onClicked: presenter.useModelImage()
                    }
                }
            }
            Label {
                objectName: "connectionWord"
                text: page.info.connected ? "Connected" : "Offline"
                color: page.info.connected ? Theme.green : Theme.secondaryText
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignTop
            }
        }

        // Facts.
        GroupedBox {
            objectName: "factsBox"
            title: page.info.factsTitle
            Layout.fillWidth: true
            GridLayout {
                columns: 2
                columnSpacing: 32
                rowSpacing: 12
                Layout.fillWidth: true
                Repeater {
                    model: page.info.facts
                    // The name at the column's leading edge: the column is wider than most names.
                    delegate: Item {
                        id: fact
                        required property factRow modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 0
                        implicitWidth: factName.implicitWidth
                        implicitHeight: factName.implicitHeight
                        Layout.minimumWidth: implicitWidth
                        Layout.preferredWidth: Math.max(130, implicitWidth)
                        IconLabel {
                            id: factName
                            objectName: "factName"
                            symbol: fact.modelData.symbol
                            text: fact.modelData.name
                            color: Theme.secondaryText
                        }
                    }
                }
                Repeater {
                    model: page.info.facts
                    delegate: Label {
                        required property factRow modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 1
                        Layout.fillWidth: true
                        objectName: "factValue"
                        text: modelData.value
                        Accessible.name: modelData.name + ": " + modelData.value
                    }
                }
            }
        }

        Loader {
            objectName: "androidPanelSlot"
            active: page.info.isPhone
            visible: active
            Layout.fillWidth: true
            sourceComponent: AndroidConnectionView { deviceID: page.deviceID } // qmllint disable unqualified
        }

        // Identity.
        GroupedBox {
            objectName: "identityBox"
            title: "Device Identity"
            Layout.fillWidth: true
            GridLayout {
                columns: 2
                columnSpacing: 30
                rowSpacing: 10
                Layout.fillWidth: true
                Label { text: "Volume"; secondary: true }
                Label { objectName: "volumeName"; text: page.info.volumeName; Layout.fillWidth: true }
                Label { text: "Volume UUID"; secondary: true }
                Label {
                    objectName: "volumeUUID"
                    text: page.info.volumeUUID
                    font.family: Theme.monospaceFamily
                    Layout.fillWidth: true
                }
                Label { text: "Last seen"; secondary: true }
                Label {
                    objectName: "lastSeen"
                    text: page.info.lastSeen ? Format.longDateShortTime(page.info.lastSeen) : ""
                    Layout.fillWidth: true
                }
            }
        }

        Label {
            text: "Backup History"
            font.pixelSize: Theme.title2
            font.bold: true
            Accessible.role: Accessible.Heading
        }

        GroupedBox {
            objectName: "lastBackupBox"
            visible: presenter.lastBackup !== undefined && presenter.lastBackup !== null
            title: "Last Backup Contents"
            contentSpacing: 10
            Layout.fillWidth: true
            MediaOutcomeBadges {
                session: Widgets.session(parent.visible ? presenter.lastBackup : null)
                compact: false
            }
            RowLayout {
                spacing: 22
                Repeater {
                    model: presenter.lastBackupContents.labels
                    IconLabel {
                        required property factRow modelData
                        objectName: "contentLabel"
                        symbol: modelData.symbol
                        text: modelData.name
                    }
                }
            }
            Label {
                objectName: "formatsLine"
                text: presenter.lastBackupContents.formats
                secondary: true
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }

        Repeater {
            objectName: "sessionRows"
            model: presenter.sessions
            // Each row takes its session from the list's "record" role.
            SessionRow {
                Layout.fillWidth: true
            }
        }
        Item { implicitHeight: 6 }
    }
}
