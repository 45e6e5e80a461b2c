import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.view.ambrel 1.0 as AmbrelView

// The preferences: General, Effects, Export and the network proxy. Opened
// before a render, it starts on Export and offers "Continue".
AmbrelGui.Settings {
    id: root

    property QtObject viewModel: null
    // The window service: the folder dialog and quitting.
    property QtObject dialog: null
    property bool openedBeforeMake: false

    signal continueMakeRequested()

    // Durations are stored with two decimals.
    function roundDuration(value) {
        return Math.round((value + Math.pow(2, -52)) * 100) / 100
    }

    objectName: "settingsView"
    selectedTabIndex: openedBeforeMake ? 2 : 0
    defaultButton: openedBeforeMake ? continueButton : null
    model: [
        { title: qsTr("General"), iconSource: "qrc:/image/preferences.png", component: generalPage },
        { title: qsTr("Effects"), iconSource: "qrc:/image/effects.png", component: effectsPage },
        { title: qsTr("Export"), iconSource: "qrc:/image/export.png", component: exportPage },
        { title: qsTr("Proxy"), iconSource: "qrc:/image/proxy.png", component: proxyPage,
          enabled: !!root.viewModel && !!root.viewModel.proxy }
    ]

    AmbrelGui.PrimaryButton {
        id: continueButton
        objectName: "continueButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        z: 2
        visible: root.openedBeforeMake
        width: Math.max(120, implicitWidth)
        text: qsTr("Continue")
        onClicked: {
            root.continueMakeRequested()
            root.closeRequested()
        }
    }

    Connections {
        target: Gui.Translator || null
        function onLanguageChanged() {
            AmbrelGui.MessageDialog.title = qsTr("Language will be changed after the application relaunch.")
            AmbrelGui.MessageDialog.text = qsTr("Please quit and open the application again.")
            AmbrelGui.MessageDialog.buttons = [
                { text: qsTr("Quit Now"), role: Gui.MessageDialog.AcceptButton,
                  callback: function() { if (root.dialog) root.dialog.quitApplication() } },
                { text: qsTr("Close"), role: Gui.MessageDialog.RejectButton }
            ]
            AmbrelGui.MessageDialog.openDialog()
        }
    }

    Component {
        id: generalPage

        AmbrelGui.FlickableContent {
            objectName: "generalPage"

            AmbrelGui.TitledComboBox {
                objectName: "languageList"
                readonly property QtObject languages: (Gui.Translator && Gui.Translator.languageList) || null
                width: 268
                title: qsTr("Language")
                listModel: languages ? languages.list : []
                currentIndex: languages ? languages.index : -1
                onActivated: if (languages) languages.index = index
            }
            AmbrelGui.TitledSwitch {
                objectName: "soundSwitch"
                width: parent.width
                title: qsTr("Play sound when conversion is complete")
                checked: root.viewModel.soundEnabled
                onToggled: root.viewModel.soundEnabled = checked
            }
            AmbrelGui.TitledSwitch {
                objectName: "needClarifySwitch"
                width: parent.width
                title: qsTr("Ask every time before making slideshow")
                checked: root.viewModel.needClarify
                onToggled: root.viewModel.needClarify = checked
            }
            AmbrelGui.TitledSwitch {
                objectName: "betaSwitch"
                width: parent.width
                title: qsTr("Install Beta versions")
                checked: root.viewModel.betaAccessEnabled
                onToggled: root.viewModel.betaAccessEnabled = checked
                descriptionItem: AmbrelGui.Label {
                    wrapMode: Text.WordWrap
                    color: Gui.Theme.palette.textSecondaryColor
                    text: qsTr("Beta versions may be less stable than official ones though provide access to using new features before their initial release. Please report bugs and issues.")
                }
            }
        }
    }

    Component {
        id: effectsPage

        AmbrelGui.FlickableContent {
            objectName: "effectsPage"

            AmbrelGui.TitledSlider {
                objectName: "slideDurationSlider"
                width: parent.width
                title: qsTr("Image display duration ")
                from: 1.0
                to: 10.0
                stepSize: 0.5
                precision: 1
                enabled: !root.viewModel.useAudioDuration
                targetValue: root.viewModel.slideDuration
                onMoved: root.viewModel.slideDuration = root.roundDuration(value)
            }
            AmbrelGui.TitledSlider {
                objectName: "transitionDurationSlider"
                width: parent.width
                title: qsTr("Transition duration")
                from: 0.0
                to: 2.0
                stepSize: 0.1
                precision: 1
                targetValue: root.viewModel.transitionDuration
                onMoved: root.viewModel.transitionDuration = root.roundDuration(value)
            }
            AmbrelGui.TitledSwitch {
                objectName: "audioDurationSwitch"
                width: parent.width
                title: qsTr("Match slideshow duration to the audio length")
                checked: root.viewModel.useAudioDuration
                onToggled: root.viewModel.useAudioDuration = checked
            }
            AmbrelGui.TitledSwitch {
                objectName: "kenBurnsSwitch"
                width: parent.width
                title: qsTr("Apply the Ken Burns effect")
                checked: root.viewModel.useKenBurns
                onToggled: root.viewModel.useKenBurns = checked
            }
            AmbrelGui.TitledSwitch {
                objectName: "faceDetectionSwitch"
                width: parent.width
                title: qsTr("Use face detection technology")
                enabled: root.viewModel.useKenBurns
                checked: root.viewModel.useFaceDetection
                onToggled: root.viewModel.useFaceDetection = checked
            }
        }
    }

    Component {
        id: exportPage

        AmbrelGui.FlickableContent {
            objectName: "exportPage"

            Row {
                spacing: 16

                AmbrelGui.TitledComboBox {
                    objectName: "qualityList"
                    width: 173
                    title: qsTr("Video Quality")
                    enabled: root.viewModel.aspectQualitySettingsEnabled
                    listModel: root.viewModel.qualityVideoList.list
                    currentIndex: root.viewModel.qualityVideoList.index
                    onActivated: root.viewModel.qualityVideoList.index = index
                }
                AmbrelGui.TitledComboBox {
                    objectName: "aspectList"
                    width: 173
                    title: qsTr("Video Aspect")
                    enabled: root.viewModel.aspectQualitySettingsEnabled
                    listModel: root.viewModel.aspectVideoList.list
                    currentIndex: root.viewModel.aspectVideoList.index
                    onActivated: root.viewModel.aspectVideoList.index = index
                }
                AmbrelGui.TitledComboBox {
                    objectName: "formatList"
                    width: 173
                    title: qsTr("Video Format")
                    listModel: root.viewModel.formatVideoList.list
                    currentIndex: root.viewModel.formatVideoList.index
                    onActivated: root.viewModel.formatVideoList.index = index
                }
            }
            AmbrelGui.Label {
                objectName: "qualityHint"
                width: 173
                wrapMode: Text.WordWrap
                color: Gui.Theme.palette.textSecondaryColor
                text: root.viewModel.qualityHint
            }
            Column {
                width: parent.width
                spacing: 8

                AmbrelGui.Label {
                    text: qsTr("Slideshow Name")
                    font.weight: Gui.Theme.textMetrics.fontWeightMedium
                }
                AmbrelGui.TextField {
                    objectName: "slideshowNameField"
                    width: parent.width
                    height: 40
                    text: root.viewModel.slideshowName
                    onEditingFinished: root.viewModel.slideshowName = text
                }
            }
            AmbrelGui.TextFieldButton {
                objectName: "outputFolderField"
                width: parent.width
                title: qsTr("Output Folder")
                buttonText: qsTr("Browse")
                text: root.viewModel.outputFolder
                field.readOnly: Qt.platform.os === "osx"
                onEditingFinished: root.viewModel.outputFolder = text
                onButtonClicked: {
                    if (!root.dialog)
                        return
                    var folder = root.dialog.showDirectoryDialog(root.viewModel.outputFolder, qsTr("Save To"))
                    if (folder !== "")
                        root.viewModel.outputFolder = folder
                }
            }
        }
    }

    Component {
        id: proxyPage

        AmbrelView.ProxySettings {
            objectName: "proxyPage"
            viewModel: root.viewModel
        }
    }
}
