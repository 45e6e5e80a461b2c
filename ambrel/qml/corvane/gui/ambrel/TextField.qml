import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A text field with a busy indicator at its right end.
Gui.TextField {
    id: field

    property bool stateHandlerVisible: contentState === Gui.TextFieldStates.LoadingState

    rightPadding: stateHandlerVisible ? 40 : 10

    background: Rectangle {
        radius: 4
        color: Gui.Theme.palette.baseColor
        border.width: field.activeFocus ? 2 : 1
        border.color: field.contentState === Gui.TextFieldStates.ErrorState ? Gui.Theme.palette.errorColor
                      : field.activeFocus ? Gui.Theme.palette.primaryColor : Gui.Theme.palette.mediumGrayBaseColor
    }

    Spinner {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        visible: field.stateHandlerVisible
    }
}
