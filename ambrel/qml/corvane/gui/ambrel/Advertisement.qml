import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The banner at the bottom of the main view.
Rectangle {
    id: root

    property string bannerId
    property string linkText
    property alias source: banner.source

    signal advertisementClicked(string bannerId)
    signal advertisementClosed(string bannerId)

    function show(url, text, id) {
        banner.source = url
        linkText = text || ""
        bannerId = id || ""
        visible = true
    }

    function close() {
        visible = false
        advertisementClosed(bannerId)
    }

    visible: false
    height: 90
    color: Gui.Theme.palette.lightGrayBaseColor

    Image {
        id: banner
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.advertisementClicked(root.bannerId)
    }

    LinkButton {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        visible: root.linkText !== ""
        text: root.linkText
        onClicked: root.advertisementClicked(root.bannerId)
    }

    IconButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        iconSource: "qrc:/image/cross.png"
        iconWidth: 12
        iconHeight: 12
        width: 24
        height: 24
        radius: width / 2
        color: pressed ? Gui.Theme.palette.mediumGrayBaseColor
                       : containsMouse ? Gui.Theme.palette.grayBaseColor : Gui.Theme.palette.popupBackgroundColor
        onClicked: root.close()
    }
}
