import QtQuick
import QtQuick.Controls.Fusion as Fusion
import ui.common

// Borderless fields show where the keyboard is as bordered ones do. A field is no control, so it
// has no visual focus of its own: the ring shows when the keyboard brought the focus.
Fusion.TextField {
    id: control
    FocusRing {
        shown: control.activeFocus && (control.focusReason === Qt.TabFocusReason
                                       || control.focusReason === Qt.BacktabFocusReason
                                       || control.focusReason === Qt.ShortcutFocusReason)
    }
}
