import QtQuick
import QtQuick.Controls.Fusion as Fusion
import ui.common

// A press opens the list of choices (or closes it), as a click does.
Fusion.ComboBox {
    id: control
    Accessible.onPressAction: {
        if (!control.enabled)
            return
        if (control.popup.visible)
            control.popup.close()
        else
            control.popup.open()
    }
    FocusRing { shown: control.visualFocus }
}
