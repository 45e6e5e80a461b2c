import QtQuick 2.15
import QtTest 1.2

Rectangle {
    width: 60
    height: 40
    color: "white"

    Image {
        id: image
        cache: false
        sourceSize.width: 20
        sourceSize.height: 10
    }

    TestCase {
        name: "ImageProvider"
        when: windowShown

        function test_storedPixmapAtTheRequestedSize() {
            imageFixture.add("red", "red", 64, 64)
            image.source = "image://photoProvider/red"
            tryCompare(image, "status", Image.Ready)
            compare(image.width, 20)
            compare(image.height, 10)
            // The window's pixels are checked in base_tests: grabbing a
            // software-rendered offscreen window from QML gives no image.
        }

        function test_missingIdShowsNothing() {
            ignoreWarning(new RegExp("Failed to get image from provider"))
            image.source = "image://photoProvider/missing"
            tryCompare(image, "status", Image.Error)
            compare(image.width, 0)
        }
    }
}
