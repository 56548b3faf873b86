import QtQuick
import QtQuick.Controls.Fusion as Fusion
import ui.common
import "Activation.js" as Activation

// Increase and decrease move the slider by one step and report it as moved, as dragging does.
Fusion.Slider {
    id: control
    Accessible.onIncreaseAction: Activation.step(control, true)
    Accessible.onDecreaseAction: Activation.step(control, false)
    FocusRing { shown: control.visualFocus }
}
