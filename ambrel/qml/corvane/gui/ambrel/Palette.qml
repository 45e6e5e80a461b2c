import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui

Gui.Palette {
    id: palette

    primaryColor: "#0F73EE"

    property color criticalButtonHoveredColor: "#E33F1B"
    property color criticalButtonPressedColor: "#C93818"
    property color baseDarkThemeColor: "#202020"
    property color darkGrayBaseColor: "#50565B"
    property color redColor: "#FC461E"
    property color secondaryBadgeDescriptionColor: "#7E7E7E"
    property color criticalBadgeDescriptionColor: "#CFD3D6"
    property color statusTextColor: "#7F7F7F"
    property color dangerColor: "#ff2b00"
    property color successColor: "#4bc70c"
    property color warningColor: "#ffcb00"
    property color notificationsCountBadgeColor: "#F2F3FF"
    property color selectedItemColor: "#0F73EE"
    property color selectedDelimeterColor: "#A5C3F6"
    property color overlayWindowColor: Qt.rgba(0, 0, 0, 0.65)

    errorColor: redColor

    property color grayBaseColor: darkTheme ? "#282828" : Base.Graphics.mergeColors(textColor, baseColor, 0.06)
    property color grayBaseColorWithAlpha: Base.Graphics.setAlpha(grayBaseColor, 0.6)
    property color lightGrayBaseColor: darkTheme ? "#3A3A3A" : Base.Graphics.mergeColors(textColor, baseColor, 0.03)
    property color lightGrayBaseColorWithAlpha: Base.Graphics.setAlpha(lightGrayBaseColor, 0.6)
    property color mediumGrayBaseColor: Base.Graphics.mergeColors(textColor, baseColor, 0.15)
    property color mediumGrayBaseColorWithAlpha: Base.Graphics.setAlpha(mediumGrayBaseColor, 0.6)
    property color popupBackgroundColor: darkTheme ? "#2C2C2C" : baseColor

    property color buttonHoveredColor: Base.Graphics.softLightBlend(primaryColor,
                                                                   Base.Graphics.setAlpha(darkGrayBaseColor, 0.6))
    property color buttonPressedColor: Base.Graphics.softLightBlend(primaryColor, darkGrayBaseColor)
    property color secondaryButtonColor: grayBaseColor
    property color secondaryButtonHoveredColor: mediumGrayBaseColor
    property color secondaryButtonPressedColor: Base.Graphics.mergeColors(textColor, baseColor, 0.22)
    property color buttonTextColor: "#FFFFFF"
    property color tooltipColor: darkTheme ? "#3A3A3A" : "#303236"
    property color tooltipTextColor: "#FFFFFF"
    property color switchOffColor: mediumGrayBaseColor
}
