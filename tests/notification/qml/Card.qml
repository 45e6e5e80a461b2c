// Stands for the application's notification card.
import QtQuick 2.15

Rectangle {
    property var viewModel
    property bool allNotificationsMode: false
    property int timestampUpdates: 0

    function updateTimestamp() { ++timestampUpdates }

    implicitWidth: 345
    implicitHeight: 60
    color: "lightsteelblue"
}
