import QtQuick 2.15
import QtQuick.Window 2.15
import corvane.gui 1.0 as Gui

// The settings panel: the side bar of pages and the selected page.
// `model` lists the pages: { title, iconSource, enabled, component }.
FocusScope {
    id: root

    property var model: []
    property int selectedTabIndex: 0
    property string title: qsTr("Preferences")
    readonly property Item currentPage: pageLoader.item
    property real maxHeight: height
    // The button Enter and Return press, wherever the focus is in the panel.
    property Item defaultButton: null

    signal closeRequested()

    // Presses the default button when it shows and is enabled; whether it did.
    function pressDefault() {
        if (!defaultButton || !defaultButton.visible || !defaultButton.enabled)
            return false
        defaultButton.clicked()
        return true
    }

    // Escape closes the panel from the side bar too.
    Keys.onEscapePressed: root.closeRequested()
    Keys.onReturnPressed: event.accepted = root.pressDefault()
    Keys.onEnterPressed: event.accepted = root.pressDefault()

    width: 852
    height: Math.min((Window.window ? Window.window.height : 692) - 90, 602)

    SideBar {
        id: sideBar
        objectName: "sideBar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        z: 1
        title: root.title
        model: root.model
        selectedTabIndex: root.selectedTabIndex
        onTabSelected: root.selectedTabIndex = index
    }

    ModalWindow {
        id: window
        anchors.left: sideBar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        focus: true
        title: root.model.length > root.selectedTabIndex ? root.model[root.selectedTabIndex].title : ""
        onCloseRequested: root.closeRequested()

        Loader {
            id: pageLoader
            anchors.fill: parent
            sourceComponent: root.model.length > root.selectedTabIndex
                             ? root.model[root.selectedTabIndex].component : null
        }
    }
}
