import QtQuick 2.15
import QtTest 1.2
import corvane.base 1.0 as Base

Item {
    width: 300
    height: 300

    Text {
        id: wrapped
        property string source: "one two three four five six"
        width: 120
        wrapMode: Text.WordWrap
        text: source
    }

    Text {
        id: single
        text: "short"
    }

    TestCase {
        name: "BaseLibraries"
        when: windowShown

        function test_countToString_data() {
            return [
                { tag: "below", count: 999, expected: "999" },
                { tag: "thousand", count: 1000, expected: "1k" },
                { tag: "one decimal", count: 1100, expected: "1.1k" },
                { tag: "1234", count: 1234, expected: "1.2k" },
                { tag: "99949", count: 99949, expected: "99.9k" },
                { tag: "rounded up to 100k", count: 99999, expected: "100k" },
                { tag: "hundreds of thousands", count: 123456, expected: "123k" },
                { tag: "rounded up to 1m", count: 999999, expected: "1m" },
                { tag: "1234567", count: 1234567, expected: "1.2m" },
                { tag: "millions", count: 123456789, expected: "123.4m" },
                { tag: "spaces below collapse", count: 1234, collapse: 10000, spaces: true,
                  expected: "1 234" },
                { tag: "plain below collapse", count: 1234, collapse: 10000, expected: "1234" },
                { tag: "low collapse start", count: 500, collapse: 100, expected: "500" },
            ]
        }

        function test_countToString(data) {
            var result = data.collapse === undefined
                    ? Base.String.countToString(data.count)
                    : Base.String.countToString(data.count, data.collapse, data.spaces)
            compare(result, data.expected)
        }

        function test_numberWithSpaces_data() {
            return [
                { tag: "three digits", x: 123, expected: "123" },
                { tag: "seven digits", x: 1234567, expected: "1 234 567" },
                { tag: "negative", x: -1234, expected: "-1 234" },
                { tag: "fraction", x: 1234.5, expected: "1234.5" },
                { tag: "six digits", x: 123456, expected: "123 456" },
            ]
        }

        function test_numberWithSpaces(data) {
            compare(Base.String.numberWithSpaces(data.x), data.expected)
        }

        function test_formatString_data() {
            return [
                { tag: "in order", str: "%1 of %2", args: ["3", "7"], expected: "3 of 7" },
                { tag: "first occurrence only", str: "%1 and %1", args: ["a"],
                  expected: "a and %1" },
                { tag: "%10 before %1", str: "%10 %1", args: ["x"], expected: "x0 %1" },
                { tag: "dollar patterns literal", str: "cost %1", args: ["$&$1"],
                  expected: "cost $&$1" },
                { tag: "missing placeholder", str: "%2 only", args: ["a", "b"],
                  expected: "b only" },
            ]
        }

        function test_formatString(data) {
            compare(Base.String.formatString(data.str, data.args), data.expected)
        }

        function test_isEmail_data() {
            return [
                { tag: "plain", text: "user@example.com", expected: true },
                { tag: "dotted local part", text: "first.last@mail.example.org",
                  expected: true },
                { tag: "quoted local part", text: "\"john doe\"@example.com", expected: true },
                { tag: "bracketed address", text: "user@[192.168.0.1]", expected: true },
                { tag: "hyphenated domain", text: "a@my-host.co", expected: true },
                { tag: "no at", text: "user.example.com", expected: false },
                { tag: "two dots", text: "user..name@example.com", expected: false },
                { tag: "leading dot", text: ".user@example.com", expected: false },
                { tag: "one-letter top level", text: "user@example.c", expected: false },
                { tag: "no domain dot", text: "user@localhost", expected: false },
                { tag: "blank inside", text: "us er@example.com", expected: false },
                { tag: "trailing text", text: "user@example.com x", expected: false },
                { tag: "empty", text: "", expected: false },
            ]
        }

        function test_isEmail(data) {
            compare(Base.String.isEmail(data.text), data.expected)
        }

        function test_highlightText() {
            compare(Base.String.highlightText("hi", "#ff0000"), "<font color=\"#ff0000\">hi</font>")
        }

        function test_uuidv4Layout() {
            var seen = {}
            for (var i = 0; i < 50; ++i) {
                var id = Base.String.uuidv4()
                verify(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id),
                       id)
                verify(!seen[id], "repeated " + id)
                seen[id] = true
            }
        }

        function test_dateIsValid() {
            verify(Base.DateUtils.isValid(new Date(2020, 1, 29)))
            verify(!Base.DateUtils.isValid(new Date("not a date")))
            verify(!Base.DateUtils.isValid(undefined))
            verify(!Base.DateUtils.isValid(null))
        }

        function test_deviceDependentResource_data() {
            return [
                { tag: "ratio 1", path: "qrc:/a.png", ratio: 1.0, expected: "qrc:/a.png" },
                { tag: "png at 2", path: "qrc:/a.png", ratio: 2.0, expected: "qrc:/a@2x.png" },
                { tag: "gif at 1.5", path: "b.gif", ratio: 1.5, expected: "b@2x.gif" },
                { tag: "other suffix", path: "c.svg", ratio: 2.0, expected: "c.svg" },
            ]
        }

        function test_deviceDependentResource(data) {
            compare(Base.Graphics.deviceDependentResource(data.path, data.ratio), data.expected)
        }

        function test_isDarkColor_data() {
            return [
                { tag: "transparent black", color: Qt.rgba(0, 0, 0, 0), expected: false },
                { tag: "mid grey", color: Qt.rgba(0.5, 0.5, 0.5, 1), expected: true },
                { tag: "white", color: "white", expected: false },
                { tag: "black by name", color: "black", expected: true },
                { tag: "yellow", color: "#ffff00", expected: false },
            ]
        }

        function test_isDarkColor(data) {
            compare(Base.Graphics.isDarkColor(data.color), data.expected)
        }

        function fuzzyColor(actual, r, g, b, a) {
            fuzzyCompare(actual.r, r, 0.005, "red")
            fuzzyCompare(actual.g, g, 0.005, "green")
            fuzzyCompare(actual.b, b, 0.005, "blue")
            fuzzyCompare(actual.a, a, 0.005, "alpha")
        }

        function test_softLightBlend() {
            // Opaque backdrop: the soft-light formula per channel. Backdrop
            // 0.2 (the cubic branch) and 0.64 (the square root) under a light
            // source 0.75, and 0.5 under a dark source 0.25.
            // 0.2 + 0.5 * (((16 * 0.2 - 12) * 0.2 + 4) * 0.2 - 0.2) = 0.324
            // 0.64 + 0.5 * (0.8 - 0.64) = 0.72
            // 0.5 - 0.5 * 0.5 * 0.5 = 0.375
            fuzzyColor(Base.Graphics.softLightBlend(Qt.rgba(0.2, 0.64, 0.5, 1),
                                                    Qt.rgba(0.75, 0.75, 0.25, 1)),
                       0.324, 0.72, 0.375, 1)
            // Transparent backdrop: the source shows as it is.
            fuzzyColor(Base.Graphics.softLightBlend(Qt.rgba(0, 0, 0, 0), Qt.rgba(0.4, 0.6, 0.8, 1)),
                       0.4, 0.6, 0.8, 1)
            // Half-transparent source over opaque white: alpha stays 1.
            var half = Base.Graphics.softLightBlend(Qt.rgba(1, 1, 1, 1), Qt.rgba(0, 0, 0, 0.5))
            fuzzyCompare(half.a, 1, 0.005)
        }

        function test_mergeAndAlpha() {
            fuzzyColor(Base.Graphics.mergeColors(Qt.rgba(1, 0, 0, 1), Qt.rgba(0, 0, 1, 0), 0.25),
                       0.25, 0, 0.75, 0.25)
            fuzzyColor(Base.Graphics.setAlpha(Qt.rgba(0.2, 0.4, 0.6, 1), 0.5), 0.2, 0.4, 0.6, 0.5)
            fuzzyCompare(Base.Graphics.colorBrightness(Qt.rgba(1, 1, 1, 1)), 1, 1e-9)
        }

        function test_findEndOfWrappedTextOnOneLine() {
            var end = Base.Graphics.findEndOfWrappedText(single)
            compare(end.x, single.implicitWidth)
            compare(end.y, 0)
            compare(single.text, "short")
        }

        function test_findEndOfWrappedTextKeepsTheLabelBound() {
            verify(wrapped.lineCount > 1)
            var before = wrapped.text
            var end = Base.Graphics.findEndOfWrappedText(wrapped)
            compare(wrapped.text, before)
            verify(end.y > 0, "the end lies on a later line")
            verify(end.x > 0 && end.x < wrapped.width, "x " + end.x)

            // The label still follows its binding.
            wrapped.source = "changed afterwards"
            compare(wrapped.text, "changed afterwards")
        }
    }
}
