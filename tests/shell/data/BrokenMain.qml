// A main view that does not load: its type is not known.
import QtQuick 2.15

NoSuchItem {
    property string dialogTitle: "Vellumo"
}
