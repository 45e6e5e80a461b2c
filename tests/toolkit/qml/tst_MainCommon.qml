import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import QtTest 1.2
import corvane.view.apputils 1.0 as AppUtils

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: windowComponent
        Item {
            property string dialogTitle: "Untitled"
            property Desktop.Menu helpMenu: Desktop.Menu {
                Desktop.MenuItem { text: "Help Center" }
                Desktop.MenuItem { text: "About" }
            }
            AppUtils.MainCommon {
                objectName: "common"
                dialogTitle: "Family App"
                menuItems: Desktop.Menu {
                    Desktop.MenuItem { text: "Forum" }
                    Desktop.MenuItem { text: "Blog" }
                }
            }
        }
    }

    TestCase {
        name: "MainCommon"

        function test_titleAndHelpItemsGoIntoTheWindow() {
            var window = createTemporaryObject(windowComponent, root)
            compare(window.dialogTitle, "Family App")
            findChild(window, "common").dialogTitle = "Renamed"
            compare(window.dialogTitle, "Renamed")
            var texts = []
            for (var i = 0; i < window.helpMenu.items.length; ++i)
                texts.push(window.helpMenu.items[i].text)
            compare(texts, ["Help Center", "Forum", "Blog", "About"])
        }
    }
}
