import QtQuick 2.15
import corvane.base 1.0 as Base

// The about box over a Gui::About data context.
Window {
    id: root

    readonly property var about: typeof dataContext !== "undefined" ? dataContext : null
    property string dialogTitle: qsTr("About %1").arg(about ? about.name : "")
    property bool dialogResizable: false

    signal dialogCloseRequested()

    width: 400
    height: content.implicitHeight + 48

    Shortcut {
        sequences: Base.Platform.isWindows() ? [StandardKey.Close, "Escape", "Ctrl+W"]
                                             : [StandardKey.Close, "Escape"]
        onActivated: root.dialogCloseRequested()
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 8

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 128
            height: 128
            sourceSize: Qt.size(128, 128)
            source: "qrc:/image/application-logo.png"
        }
        Label {
            objectName: "aboutName"
            anchors.horizontalCenter: parent.horizontalCenter
            font.bold: true
            font.pixelSize: Theme.textMetrics.h2PixelSize
            text: root.about ? root.about.name : ""
        }
        Label {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("version %1").arg(root.about ? root.about.version : "")
                  + (Base.Platform.isWindows() && Base.Platform.architecture() === Base.Platform.X64
                     ? " x64" : "")
        }
        Label {
            objectName: "aboutCompany"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.about ? root.about.years + " " + root.about.company : ""
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("All rights reserved.")
        }
    }
}
