import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

// A menu bar drawn in the window, its menus in the look of `Menu`.
T.MenuBar {
    id: control

    // What a window that mirrors its menus into this bar makes them of.
    property Component menuComponent: Component {
        Menu {
            // As wide as the widest item, with its shortcut.
            implicitWidth: {
                var widest = 220
                for (var i = 0; i < count; ++i) {
                    var item = itemAt(i)
                    if (item)
                        widest = Math.max(widest, item.implicitWidth)
                }
                return widest + leftPadding + rightPadding
            }
        }
    }
    property Component itemComponent: Component { MenuItem {} }
    property Component separatorComponent: Component { MenuSeparator {} }

    implicitWidth: contentWidth + leftPadding + rightPadding
    implicitHeight: 30
    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    spacing: 2

    delegate: MenuBarItem {}

    // A menu opened from its title by the keys leaves the focus on the bar:
    // Up there goes to the open menu's last item, as Down goes to its first.
    Keys.onUpPressed: {
        for (var i = 0; i < count; ++i) {
            var menu = itemAt(i) ? itemAt(i).menu : null
            if (menu && menu.opened && menu.goRound !== undefined) {
                event.accepted = menu.goRound(true)
                return
            }
        }
        event.accepted = false
    }

    contentItem: Row {
        spacing: control.spacing
        Repeater {
            model: control.contentModel
        }
    }

    background: Rectangle {
        color: Gui.Theme.palette.popupBackgroundColor

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Gui.Theme.palette.delimiterColor
        }
    }
}
