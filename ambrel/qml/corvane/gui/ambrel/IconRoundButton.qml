import QtQuick 2.15

// A circular 56-pixel icon button with a shadow.
ShadowButton {
    width: 56
    height: 56
    implicitWidth: 56
    implicitHeight: 56
    leftPadding: 0
    rightPadding: 0
    radius: 28
}
