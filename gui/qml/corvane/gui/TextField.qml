import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TextField {
    id: control

    property int contentState: TextFieldStates.DefaultState
    property var removePattern: null
    property var menu: null
    readonly property bool contextMenuVisible: !!menu && menu.visible
    property alias placeholderPixelSize: placeholder.font.pixelSize
    property alias placeholderTextOpacity: placeholder.opacity

    implicitWidth: 400
    implicitHeight: 40
    leftPadding: 10
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    color: Theme.palette.textColor
    selectionColor: Theme.palette.highlightColor
    selectedTextColor: Theme.palette.highlightedTextColor
    placeholderTextColor: Theme.palette.alternateTextColor
    font.pixelSize: Theme.textMetrics.h5PixelSize

    background: Rectangle {
        color: Theme.palette.baseColor
        radius: 4
        border.width: 1
        border.color: control.contentState === TextFieldStates.ErrorState
                      ? Theme.palette.errorColor
                      : control.activeFocus ? Theme.palette.highlightColor : Theme.palette.borderColor
    }

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        horizontalAlignment: control.horizontalAlignment
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: control.length === 0 && control.preeditText === ""
                 && !(control.activeFocus && control.horizontalAlignment === TextInput.AlignHCenter)
    }

    onTextChanged: {
        if (!removePattern)
            return
        var pattern = removePattern instanceof RegExp ? removePattern : new RegExp(removePattern)
        var flags = pattern.flags.indexOf("g") >= 0 ? pattern.flags : pattern.flags + "g"
        var cleaned = text.replace(new RegExp(pattern.source, flags), "")
        if (cleaned === text)
            return
        var tail = text.length - cursorPosition
        text = cleaned
        cursorPosition = Math.max(0, cleaned.length - tail)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onReleased: {
            if (!control.menu)
                return
            var start = control.selectionStart
            var end = control.selectionEnd
            control.menu.popup()
            control.select(start, end)
        }
    }
}
