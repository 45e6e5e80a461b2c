import QtQuick 2.15
import QtGraphicalEffects 1.15

PrimaryButton {
    id: control

    layer.enabled: enabled
    layer.effect: DropShadow {
        verticalOffset: 2
        radius: 8
        samples: 17
        color: Qt.rgba(0, 0, 0, 0.3)
    }
}
