import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.gui 1.0 as Gui

// A title over a column of radio buttons, one per entry of listModel.
Column {
    id: root

    property string title
    property var listModel: []
    property int checked: 0
    property Component descriptionItem: null

    signal activated(int index)

    spacing: 8

    Controls.ButtonGroup { id: group }

    Label {
        text: root.title
        visible: text !== ""
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
    }

    Repeater {
        model: root.listModel
        RadioButton {
            text: typeof modelData === "object" && modelData !== null && modelData.label !== undefined
                  ? modelData.label : modelData
            checked: index === root.checked
            Controls.ButtonGroup.group: group
            onClicked: {
                root.checked = index
                root.activated(index)
            }
        }
    }

    Loader {
        width: root.width
        sourceComponent: root.descriptionItem
    }
}
