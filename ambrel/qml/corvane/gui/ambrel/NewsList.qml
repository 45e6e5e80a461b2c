import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A row of story previews, 90 wide, paged by arrows. Rows of the news
// centre's list hold a news item in the role "object" (`title`,
// `previewImage`, `slides`); rows of a plain model give `preview`, `title`
// and `slides` themselves.
Item {
    id: root

    property var model: null
    property int currentStory: -1
    readonly property int count: list.count

    signal showSlidesRequested(var slides)
    signal outOfStories()

    function showStory(index) {
        if (index < 0 || index >= list.count)
            return
        currentStory = index
        var entry = list.itemAtIndex(index)
        list.positionViewAtIndex(index, ListView.Contain)
        showSlidesRequested(entry ? entry.slides : [])
    }

    function nextStory() {
        if (currentStory + 1 < list.count)
            showStory(currentStory + 1)
        else
            outOfStories()
    }

    function previousStory() {
        if (currentStory > 0)
            showStory(currentStory - 1)
        else
            outOfStories()
    }

    function page(direction) {
        var target = list.contentX + direction * list.width
        list.contentX = Math.max(0, Math.min(list.contentWidth - list.width, target))
    }

    implicitWidth: 348
    implicitHeight: 120

    ListView {
        id: list
        objectName: "storyList"
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: root.model
        boundsBehavior: Flickable.StopAtBounds
        Behavior on contentX { NumberAnimation { duration: 200 } }

        delegate: Item {
            readonly property var story: model.object !== undefined && model.object ? model.object : null
            readonly property var slides: story ? story.slides
                                                : model.slides !== undefined ? model.slides : modelData.slides
            width: 90
            height: list.height

            Gui.RoundImage {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 4
                width: 72
                height: 72
                source: story ? story.previewImage
                              : model.preview !== undefined ? model.preview : modelData.preview
            }
            Label {
                objectName: "storyTitle"
                anchors.bottom: parent.bottom
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                text: story ? story.title : model.title !== undefined ? model.title : modelData.title
                font.pixelSize: Gui.Theme.textMetrics.pixelSize + 3
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.showStory(index)
            }
        }
    }

    IconButton {
        anchors.left: parent.left
        anchors.verticalCenter: list.verticalCenter
        iconSource: "qrc:/image/arrow.png"
        rotation: 90
        visible: list.contentX > 0
        onClicked: root.page(-1)
    }
    IconButton {
        anchors.right: parent.right
        anchors.verticalCenter: list.verticalCenter
        iconSource: "qrc:/image/arrow.png"
        rotation: -90
        visible: list.contentX + list.width < list.contentWidth
        onClicked: root.page(1)
    }
}
