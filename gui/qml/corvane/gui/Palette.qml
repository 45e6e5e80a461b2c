import QtQuick 2.15
import corvane.base 1.0 as Base

QtObject {
    id: palette

    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }

    property color primaryColor: system.base
    property color baseColor: system.base
    property color lightBaseColor: baseColor
    property color mutedBaseColor: darkTheme ? baseColor : "#f7f7f8"
    property color alternateBaseColor: Base.Platform.isMac()
                                       ? Base.Graphics.mergeColors(textColor, baseColor, 0.039)
                                       : system.alternateBase
    property color windowColor: system.window
    property color placeholderColor: system.window
    property color whiteBaseColor: "#FFFFFF"
    property color blackBaseColor: "#000000"
    property color grayFixedBaseColor: "#e9e9e9"
    property color grayFixedBaseColorWithAlpha: Base.Graphics.setAlpha(grayFixedBaseColor, 0.6)
    property color lightGrayFixedBaseColor: "#f6f6f6"
    property color textColor: system.windowText
    property color textSecondaryColor: system.windowText
    property color textSelectionColor: "#ffffff"
    property color alternateTextColor: Base.Graphics.mergeColors(textColor, baseColor, 0.4)
    property color highlightedTextColor: Base.Platform.isMac() ? "#FFFFFF" : system.highlightedText
    property color disabledColor: Base.Graphics.mergeColors(lightBaseColor, borderColor, 0.5)
    property color hoveredColor: Base.Graphics.mergeColors(textColor, baseColor, 0.032)
    property color focusColor: Base.Graphics.mergeColors(textColor, baseColor, 0.032)
    property color highlightColor: Base.Platform.isMac() ? "#3C77D4" : system.highlight
    property color listHoveredColor: system.midlight
    property color listPressedColor: system.midlight
    property color borderColor: system.midlight
    property color delimiterColor: Base.Graphics.setAlpha(system.windowText, 0.18)
    property color errorColor: "#FC461E"
    property color fadeLightColor: "#36384A"
    property color linkColor: "#4090db"
    property color linkHoverColor: "#125688"
    property color linkPressedColor: "#9fc7ed"

    property bool darkTheme: !Qt.colorEqual(baseColor, "#ffffff")
    property real disabledOpacity: 0.4
    property real disabledLightOpacity: darkTheme ? disabledOpacity : 0.8
    readonly property real iconOpacity: 0.6
}
