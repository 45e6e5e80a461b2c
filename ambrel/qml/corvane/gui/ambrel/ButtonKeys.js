.pragma library

// Enter, Return and keypad Enter press a button that shows the focus ring.
// Otherwise the key goes on to the enclosing item (a panel's default button,
// a message box's default). A held key presses once.
function pressOnEnter(control, event) {
    if (!control.visualFocus || !control.enabled) {
        event.accepted = false
        return
    }
    if (!event.isAutoRepeat)
        control.clicked()
}
