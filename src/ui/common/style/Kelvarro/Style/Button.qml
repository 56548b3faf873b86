import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as Impl
import QtQuick.Controls.Fusion as Fusion
import ui.common
import "Activation.js" as Activation

// Fusion's control: assistive technology presses it as a click does, and keyboard focus shows a
// ring around it. Its label draws the text as written: Fusion's takes "&" for a mnemonic marker
// ("Run Everything & Delete" would read "Run Everything _Delete"), and the views write none.
Fusion.Button {
    id: control
    Accessible.name: text
    Accessible.onPressAction: Activation.click(control, T.ButtonGroup.group)
    FocusRing { shown: control.visualFocus }

    contentItem: Impl.IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        // A doubled "&" is drawn as one.
        text: control.text.replace(/&/g, "&&")
        font: control.font
        color: control.palette.buttonText
    }
}
