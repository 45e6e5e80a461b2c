import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A step-by-step introduction. `steps` lists { imageSource, text,
// firstButtonText, secondButtonText }; the first button goes on, the second
// back, and going on from the last step finishes.
Item {
    id: root

    property var steps: []
    property int currentStep: 0

    signal finished()

    function nextStep() {
        if (currentStep + 1 < steps.length)
            ++currentStep
        else
            finished()
    }

    function previousStep() {
        if (currentStep > 0)
            --currentStep
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.overlayWindowColor
        MouseArea { anchors.fill: parent }
    }

    OnboardingStep {
        id: step
        anchors.centerIn: parent
        readonly property var data: root.steps.length > root.currentStep ? root.steps[root.currentStep] : ({})
        imageSource: data.imageSource || ""
        text: data.text || ""
        firstButtonText: data.firstButtonText !== undefined ? data.firstButtonText : qsTr("Next")
        secondButtonText: data.secondButtonText !== undefined ? data.secondButtonText
                                                               : root.currentStep > 0 ? qsTr("Back") : ""
        onFirstButtonClicked: root.nextStep()
        onSecondButtonClicked: root.previousStep()
    }
}
