import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

// A menu's title in `MenuBar`, its mnemonic letter underlined.
T.MenuBarItem {
    id: control

    // `text` as styled text: "&x" underlines x, "&&" is an ampersand.
    function mnemonicText(text) {
        var escape = function(c) {
            return c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c
        }
        var out = ""
        for (var i = 0; i < text.length; ++i) {
            if (text[i] === "&" && i + 1 < text.length && text[i + 1] !== "&") {
                out += "<u>" + escape(text[++i]) + "</u>"
                continue
            }
            if (text[i] === "&")
                ++i
            out += escape(text[Math.min(i, text.length - 1)])
        }
        return out
    }

    // The bar keeps a menu closed by Escape with the pointer over its title
    // as open, so that the next click closed it again: titles take no hover.
    hoverEnabled: false
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: 24
    leftPadding: 10
    rightPadding: 10

    contentItem: Label {
        text: control.mnemonicText(control.text)
        textFormat: Text.StyledText
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 4
        color: control.highlighted || control.down ? Gui.Theme.palette.grayBaseColor : "transparent"
    }
}
