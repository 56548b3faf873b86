import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import "Activation.js" as Activation

// Fusion's item: assistive technology presses it as a click does (its highlight shows the
// keyboard).
Fusion.MenuItem {
    id: control
    Accessible.name: text
    Accessible.onPressAction: Activation.click(control, T.ButtonGroup.group)
}
