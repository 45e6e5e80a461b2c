import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls

// The scrollable content area of a settings page.
FocusScope {
    id: root

    default property alias content: column.data
    property alias spacing: column.spacing
    property alias flickable: flickable

    function positionViewAtBeginning() {
        flickable.contentY = 0
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flickable.width - 12
            spacing: 16
        }
    }
}
