.pragma library

// True when a date is given and holds a valid time.
function isValid(date) {
    return !!date && !isNaN(date.getTime())
}
