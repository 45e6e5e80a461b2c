import QtQuick 2.15

Item {
    id: root

    enum ContentStates {
        DefaultState,
        LoadingState
    }

    property int contentState: StateHandler.DefaultState

    implicitWidth: spinner.width
    implicitHeight: spinner.height

    Spinner {
        id: spinner
        anchors.centerIn: parent
        visible: root.contentState === StateHandler.LoadingState
    }
}
