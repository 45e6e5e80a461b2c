import QtQuick 2.15

// An extra item of the window; it gets the window's view model.
Item {
    objectName: "extras"
    property var viewModel: null
}
