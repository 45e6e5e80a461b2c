import QtQuick 2.15

// The behaviour of a tooltip; the styling places it and runs the animations.
Item {
    id: tooltip

    property string text
    property Animation animationShow: null
    property Animation keepVisibleAnimationShow: null
    property Animation animationHide: null
    property int __alignment: Qt.AlignHCenter
    property int __valignment: Qt.AlignBottom
    property real __offset: 13
    readonly property int maxLineWidth: 320

    signal showTooltipRequested(string text, Item item, int alignment, int valignment,
                                bool keepVisible, int textAlignment)

    function showTooltip(text, item, alignment, valignment, keepVisible, textAlignment) {
        showTooltipRequested(text, item,
                             alignment === undefined ? Qt.AlignHCenter : alignment,
                             valignment === undefined ? Qt.AlignBottom : valignment,
                             !!keepVisible,
                             textAlignment === undefined ? Text.AlignHCenter : textAlignment)
    }

    function hideTooltip() {
        if (animationShow && animationShow.running)
            animationShow.stop()
        else if (keepVisibleAnimationShow && keepVisibleAnimationShow.running)
            keepVisibleAnimationShow.stop()
        if (animationHide)
            animationHide.restart()
    }

    opacity: 0
    visible: opacity > 0
}
