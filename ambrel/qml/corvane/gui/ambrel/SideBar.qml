import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The settings side bar: one tab per page of the model.
Rectangle {
    id: root

    property var model: []
    property int selectedTabIndex: 0
    property string title

    signal tabSelected(int index)

    width: 200
    color: Gui.Theme.palette.lightGrayBaseColor
    radius: 8

    Label {
        id: titleLabel
        x: 16
        y: 24
        text: root.title
        font.pixelSize: Gui.Theme.textMetrics.h1PixelSize
        font.weight: Font.DemiBold
    }

    Column {
        x: 16
        y: titleLabel.y + titleLabel.height + 20
        spacing: 4

        Repeater {
            model: root.model
            TabButton {
                objectName: "tab" + index
                width: 168
                height: 40
                title: modelData.title
                iconSource: modelData.iconSource || ""
                enabled: modelData.enabled === undefined || modelData.enabled
                isSelected: index === root.selectedTabIndex
                onClicked: {
                    root.selectedTabIndex = index
                    root.tabSelected(index)
                }
            }
        }
    }
}
