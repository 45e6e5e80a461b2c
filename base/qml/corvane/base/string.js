.pragma library

// Replaces the first "%1", "%2", ... by args[0], args[1], ... in turn; the
// arguments are inserted literally.
function formatString(str, args) {
    var result = str
    for (var i = 0; i < args.length; ++i) {
        var placeholder = "%" + (i + 1)
        var at = result.indexOf(placeholder)
        if (at < 0)
            continue
        result = result.substring(0, at) + args[i] + result.substring(at + placeholder.length)
    }
    return result
}

// 1234567 -> "1 234 567"; numbers with a fraction are left alone.
function numberWithSpaces(x) {
    var text = x.toString()
    var digits = /^-?\d+$/.test(text) ? text.replace("-", "").length : 0
    var result = ""
    for (var i = 0; i < text.length; ++i) {
        result += text[i]
        var after = text.length - 1 - i
        if (i >= text.length - digits && after > 0 && after % 3 === 0)
            result += " "
    }
    return result
}

// Counts from 1000 up, rounded up to a multiple of 10.
function roundCount(count) {
    return count >= 1000 ? Math.ceil(count / 10) * 10 : count
}

// A short display text for a count: 999, 1.2k, 123k, 1.2m.
function countToString(count, collapseStart, addSpaces) {
    if (collapseStart === undefined)
        collapseStart = 1000
    if (addSpaces === undefined)
        addSpaces = false
    if (count < collapseStart)
        return addSpaces ? numberWithSpaces(count) : String(count)
    count = roundCount(count)
    if (count >= 1000000)
        return String(Math.floor(count / 100000) / 10) + "m"
    if (count >= 100000)
        return String(Math.floor(count / 1000)) + "k"
    if (count >= 1000)
        return String(Math.floor(count / 100) / 10) + "k"
    return String(count)
}

// A random version-4 UUID in lower case.
function uuidv4() {
    return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, function (c) {
        var r = Math.floor(Math.random() * 16)
        var digit = c === "x" ? r : (r & 0x3) | 0x8
        return digit.toString(16)
    })
}

var emailPattern = new RegExp(
    '^(([^<>()\\[\\]\\\\.,;:\\s@"]+(\\.[^<>()\\[\\]\\\\.,;:\\s@"]+)*)|(".+"))'
    + '@((\\[[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\])|(([a-zA-Z\\-0-9]+\\.)+[a-zA-Z]{2,}))$')

// Whether the whole text is an e-mail address.
function isEmail(text) {
    return emailPattern.test(text)
}

// The text in the given colour, for rich-text display.
function highlightText(text, color) {
    return "<font color=\"" + color + "\">" + text + "</font>"
}
