import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.Menu {
    id: control

    implicitWidth: 220
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 6
    // A menu stays inside the window: one that does not fit below or right
    // of where it opens is moved up or left until it does, and one taller
    // than the window is cut to it and scrolls.
    margins: 8

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: contentHeight > height
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        radius: 6
        color: Gui.Theme.palette.popupBackgroundColor
        border.width: 1
        border.color: Gui.Theme.palette.grayBaseColor
    }
}
