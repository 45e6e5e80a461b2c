.pragma library

// The lines of a message that names files: `items` (a text per file) one a
// line, at most `limit` of them, then a line counting the rest.
function lines(items, limit) {
    var shown = items.slice(0, limit)
    var rest = items.length - shown.length
    if (rest > 0)
        shown.push(qsTr("and %n more", "", rest))
    return shown.join("\n")
}

// The last part of a path.
function fileName(path) {
    var text = path.toString()
    return text.substring(text.lastIndexOf("/") + 1)
}
