import QtQuick 2.15

QtObject {
    enum ContentStates {
        DefaultState,
        LoadingState,
        ErrorState
    }
}
