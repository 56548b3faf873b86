.pragma library

// What a click does, for the press and toggle actions of assistive technology: Qt 6.4's controls
// run those actions only where QML handles them. A disabled control does nothing. The control
// takes the keyboard focus if a click gives it, so a dialog it opens gives the focus back to it.
// A checkable one changes its state, unless it is the checked button of an exclusive group (a
// click leaves that one checked), and then reports the click.
function click(control, group) {
    if (!control.enabled)
        return
    if (control.focusPolicy & Qt.ClickFocus)
        control.forceActiveFocus(Qt.MouseFocusReason)
    const exclusive = control.autoExclusive || (group !== null && group !== undefined && group.exclusive)
    if (control.checkable && !(control.checked && exclusive)) {
        control.toggle()
        control.toggled()
    }
    control.clicked()
}

// A step of a slider, as dragging it by one step does.
function step(slider, up) {
    if (!slider.enabled)
        return
    const before = slider.value
    if (up)
        slider.increase()
    else
        slider.decrease()
    if (slider.value !== before)
        slider.moved()
}
