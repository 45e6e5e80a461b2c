import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import corvane.gui 1.0 as Gui

T.Menu {
    id: control

    implicitWidth: 220
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 6

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight > Window.window.height : false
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
