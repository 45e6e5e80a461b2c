import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui

// A date typed as "dd.MM.yyyy"; `valid` says whether the text is a real date.
TextField {
    id: field

    readonly property string format: "dd.MM.yyyy"
    property date date
    readonly property bool valid: Base.DateUtils.isValid(parsed)
    readonly property date parsed: Date.fromLocaleString(Qt.locale("C"), text, format)

    placeholderText: format.toLowerCase()
    inputMask: "99.99.9999;_"
    implicitWidth: 160
    contentState: text === "__.__.____" || valid ? Gui.TextFieldStates.DefaultState : Gui.TextFieldStates.ErrorState

    onDateChanged: {
        if (!Base.DateUtils.isValid(date))
            return
        var shown = date.toLocaleDateString(Qt.locale("C"), format)
        if (shown !== text)
            text = shown
    }
    onTextChanged: {
        var typed = Date.fromLocaleString(Qt.locale("C"), text, format)
        if (Base.DateUtils.isValid(typed) && (!Base.DateUtils.isValid(date) || typed.getTime() !== date.getTime()))
            date = typed
    }
}
