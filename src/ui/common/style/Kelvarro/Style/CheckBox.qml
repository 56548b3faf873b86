import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion as Fusion
import ui.common
import "Activation.js" as Activation

// Fusion's control: assistive technology presses or toggles it as a click does, and keyboard focus
// shows a ring around it.
Fusion.CheckBox {
    id: control
    Accessible.name: text
    Accessible.onPressAction: Activation.click(control, T.ButtonGroup.group)
    Accessible.onToggleAction: Activation.click(control, T.ButtonGroup.group)
    FocusRing { shown: control.visualFocus }
}
