import QtQuick
import QtQuick.Controls
import ui.common

// A labelled switch of a settings pane, named by its text for assistive technology.
Switch {
    Accessible.name: text
    font.pixelSize: Theme.body
}
