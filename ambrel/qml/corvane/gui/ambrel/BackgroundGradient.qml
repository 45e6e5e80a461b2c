import QtQuick 2.15
import corvane.gui 1.0 as Gui

Rectangle {
    gradient: Gradient {
        GradientStop { position: 0; color: Gui.Theme.palette.baseColor }
        GradientStop { position: 1; color: Gui.Theme.palette.mutedBaseColor }
    }
}
