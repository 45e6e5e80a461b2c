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

    signal closeRequested()

    // Escape closes the panel from the side bar too.
    Keys.onEscapePressed: root.closeRequested()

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
