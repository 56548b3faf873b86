import QtQuick
import QtQuick.Templates as T
import ui.common
import "Activation.js" as Activation

// The base of the views' own buttons (links, sidebar rows): no drawing of its own.
T.AbstractButton {
    id: control
    Accessible.name: text
    Accessible.onPressAction: Activation.click(control, T.ButtonGroup.group)
    FocusRing { shown: control.visualFocus }
}
