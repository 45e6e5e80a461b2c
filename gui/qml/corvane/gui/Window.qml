import QtQuick 2.15

Rectangle {
    width: 320
    height: 240
    color: Theme.palette.system.window
}
