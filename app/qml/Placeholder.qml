import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// What the storyboard screen shows while it has no slides.
Rectangle {
    id: root

    signal addSlideRequested()

    color: Gui.Theme.palette.baseColor

    Column {
        anchors.centerIn: parent
        spacing: 24

        Image {
            objectName: "placeholderImage"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/image/add-photo-placeholder%1.png".arg(Gui.Theme.palette.darkTheme ? "-dark" : "")
        }

        AmbrelGui.Label {
            objectName: "placeholderText"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.RichText
            color: Gui.Theme.palette.textSecondaryColor
            text: qsTr("Click %1Add Photos%2 or%3Drop Photo Files Here")
                  .arg("<b>").arg("</b>")
                  .arg("<br><span style=\"font-size:%1px\">".arg(Gui.Theme.textMetrics.h1PixelSize))
                  + "</span>"
        }

        AmbrelGui.PrimaryButton {
            objectName: "placeholderButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Add Photos")
            iconSource: "qrc:/image/add.png"
            onClicked: root.addSlideRequested()
        }
    }
}
