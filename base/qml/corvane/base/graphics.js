.pragma library

// "a.png" -> "a@2x.png" (and the same for ".gif") on high-density screens.
function deviceDependentResource(resource, devicePixelRatio) {
    if (devicePixelRatio > 1.0)
        return resource.replace(".png", "@2x.png").replace(".gif", "@2x.gif")
    return resource
}

// Relative luminance of a colour, 0 to 1.
function colorBrightness(c) {
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
}

function setAlpha(color, alpha) {
    return Qt.rgba(color.r, color.g, color.b, alpha)
}

// One channel (0 to 255) of a blend result composed over its backdrop.
function alphaCompose(backdropAlpha, sourceAlpha, compositeAlpha, backdropColor, sourceColor,
                      compositeColor) {
    var s = sourceAlpha / compositeAlpha
    return (1 - s) * backdropColor
            + s * Math.round((1 - backdropAlpha) * sourceColor + backdropAlpha * compositeColor)
}

// The soft-light blend of one channel (0 to 1).
function softLight(backdrop, source) {
    if (source <= 0.5)
        return backdrop - (1 - 2 * source) * backdrop * (1 - backdrop)
    var d = backdrop <= 0.25 ? ((16 * backdrop - 12) * backdrop + 4) * backdrop
                             : Math.sqrt(backdrop)
    return backdrop + (2 * source - 1) * (d - backdrop)
}

// c2 blended over c1 in soft-light mode, alpha included.
function softLightBlend(c1, c2) {
    var a = c1.a + c2.a - c1.a * c2.a
    function channel(x, y) {
        var blended = softLight(x, y)
        return alphaCompose(c1.a, c2.a, a, 255 * x, 255 * y, 255 * blended) / 255
    }
    return Qt.rgba(channel(c1.r, c2.r), channel(c1.g, c2.g), channel(c1.b, c2.b), a)
}

function mergeColors(c1, c2, factor) {
    return Qt.rgba(c1.r * factor + c2.r * (1 - factor), c1.g * factor + c2.g * (1 - factor),
                   c1.b * factor + c2.b * (1 - factor), c1.a * factor + c2.a * (1 - factor))
}

// Where the last line of a wrapped text item ends, as a point. The label is
// measured through a hidden copy, so its own text and bindings stay as they
// are.
function findEndOfWrappedText(label) {
    if (label.lineCount === 1)
        return Qt.point(label.implicitWidth, 0)

    var x = 0
    var y = 0
    var marker = "<a href='f'>\u2588</a>"
    var copy = Qt.createQmlObject("import QtQuick 2.15; Text { visible: false }", label,
                                  "findEndOfWrappedText")
    copy.font = label.font
    copy.wrapMode = label.wrapMode
    copy.textFormat = label.textFormat
    copy.horizontalAlignment = label.horizontalAlignment
    copy.lineHeight = label.lineHeight
    copy.lineHeightMode = label.lineHeightMode
    copy.leftPadding = label.leftPadding
    copy.rightPadding = label.rightPadding
    copy.topPadding = label.topPadding
    copy.width = label.width
    var lastLine = label.lineCount - 1
    function probe(line) {
        if (line.number !== lastLine)
            return
        for (var i = 0; i < copy.width; ++i) {
            if (copy.linkAt(line.x + i, line.y + line.height / 2) !== "") {
                x = line.x + i
                y = line.y
                return
            }
        }
    }
    copy.lineLaidOut.connect(probe)
    copy.text = label.text + marker
    copy.lineLaidOut.disconnect(probe)
    copy.destroy()
    return Qt.point(x, y)
}

// Logs every item under root that has active focus.
function debugFocus(root) {
    for (var i = 0; i < root.children.length; ++i) {
        var child = root.children[i]
        if (child.activeFocus)
            console.log(child.toString(), child.objectName)
        debugFocus(child)
    }
}

// Whether text on this background needs a light colour.
function isDarkColor(background) {
    var c = Qt.darker(background, 1)
    var d = 1 - (0.299 * c.r + 0.587 * c.g + 0.114 * c.b)
    return c.a > 0 && d >= 0.2
}
