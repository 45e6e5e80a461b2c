import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ComboBox {
    id: control

    property int contentState: TextFieldStates.DefaultState
    property color delegateHoverColor: Theme.palette.listHoveredColor
    property color delegatePressedColor: Theme.palette.listPressedColor
    property color textColor: Theme.palette.textColor
    property url indicatorSource
    property int contentHorizontalPadding: 10

    function entryText(modelData, row) {
        if (!textRole)
            return modelData
        if (Array.isArray(model))
            return modelData[textRole]
        return row[textRole]
    }

    implicitWidth: 200
    implicitHeight: 40
    rightPadding: 10
    font.pixelSize: Theme.textMetrics.h5PixelSize

    delegate: T.ItemDelegate {
        width: control.width
        height: control.height
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            leftPadding: control.contentHorizontalPadding
            rightPadding: control.contentHorizontalPadding
            text: control.entryText(modelData, model)
            color: control.textColor
            font: control.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: parent.pressed ? control.delegatePressedColor
                                  : parent.highlighted ? control.delegateHoverColor : "transparent"
        }
    }

    indicator: ColoredImage {
        width: 16
        height: 16
        sourceSize: Qt.size(32, 32)
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        source: control.indicatorSource
        color: control.textColor
    }

    contentItem: Text {
        leftPadding: control.contentHorizontalPadding
        width: control.width - control.indicator.width - 10
        text: control.displayText
        color: control.textColor
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 4
        color: Theme.palette.baseColor
        border.width: 1
        border.color: control.contentState === TextFieldStates.ErrorState ? Theme.palette.errorColor
                                                                          : Theme.palette.borderColor
    }

    popup: T.Popup {
        y: control.height
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight, 400)
        padding: 0
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            color: Theme.palette.baseColor
            border.width: 1
            border.color: Theme.palette.borderColor
        }
    }
}
