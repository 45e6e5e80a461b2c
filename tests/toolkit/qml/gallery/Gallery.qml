import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.gui 1.0 as Gui
import corvane.gui 1.1 as Gui11
import corvane.gui.ambrel 1.0 as AmbrelGui

// Every control of both libraries on one page, to look at.
Rectangle {
    id: gallery

    width: 1400
    height: 1100
    color: Gui.Theme.palette.baseColor

    component Caption: Gui.Label {
        color: Gui.Theme.palette.alternateTextColor
        font.pixelSize: Gui.Theme.textMetrics.pixelSize + 3
    }

    Flow {
        id: flow
        anchors.fill: parent
        anchors.margins: 20
        spacing: 24

        Column {
            spacing: 10
            Caption { text: "Buttons" }
            AmbrelGui.PrimaryButton { text: "Primary" }
            AmbrelGui.SecondaryButton { text: "Secondary" }
            AmbrelGui.CriticalButton { text: "Critical" }
            AmbrelGui.TransparentButton { text: "Transparent" }
            AmbrelGui.RoundedButton { text: "Rounded" }
            AmbrelGui.ShadowButton { text: "Shadow" }
            AmbrelGui.PrimaryButton { text: "Disabled"; enabled: false }
            Row {
                spacing: 12
                AmbrelGui.IconRoundButton { iconSource: "qrc:/image/user.png" }
                AmbrelGui.IconButton { iconSource: "qrc:/image/preferences.png"; iconWidth: 20; iconHeight: 20 }
                Gui.IconButton { width: 20; height: 20; source: "qrc:/image/cross.png" }
                Gui11.IconButton { width: 28; height: 28; iconWidth: 16; iconHeight: 16; iconSource: "qrc:/image/arrow.png" }
            }
            AmbrelGui.LinkButton { text: "A link" }
            AmbrelGui.TextButton { text: "Text button" }
            Gui.TextButton { text: "Capital text button"; iconSource: "qrc:/image/user.png" }
            AmbrelGui.BlockButton { text: "Preferences"; imageSource: "qrc:/image/preferences.png" }
        }

        Column {
            spacing: 10
            width: 420
            Caption { text: "Inputs" }
            AmbrelGui.TextField { width: 400; placeholderText: "Type here" }
            AmbrelGui.TextField { width: 400; text: "Loading"; contentState: Gui.TextFieldStates.LoadingState }
            AmbrelGui.TextField { width: 400; text: "Wrong"; contentState: Gui.TextFieldStates.ErrorState }
            AmbrelGui.SearchBox { width: 400; text: "lake" }
            AmbrelGui.DateTextField { date: new Date(2021, 4, 17) }
            AmbrelGui.TextFieldButton { width: 400; title: "Output folder"; text: "/home/user/Videos"; buttonText: "Browse" }
            AmbrelGui.ComboBox { width: 400; model: ["Full HD", "HD", "SD"] }
            AmbrelGui.TitledComboBox { width: 400; title: "Quality"; tooltipText: "How sharp"; listModel: ["High", "Low"] }
            AmbrelGui.DropdownButton { model: ["Newest first", "Oldest first"] }
            AmbrelGui.TitledSlider { width: 400; title: "Slide duration"; from: 1; to: 10; targetValue: 4 }
        }

        Column {
            spacing: 12
            width: 300
            Caption { text: "Toggles and badges" }
            Row { spacing: 16; AmbrelGui.Checkbox { text: "Checked"; checked: true } AmbrelGui.Checkbox { text: "Not" } }
            Row { spacing: 16; AmbrelGui.Switch { checked: true } AmbrelGui.Switch {} }
            AmbrelGui.TitledSwitch { width: 300; title: "Play a sound when done"; checked: true }
            AmbrelGui.TitledRadioButtonGroup { title: "Transition"; listModel: ["Fade", "Slide", "None"] }
            Row {
                spacing: 12
                AmbrelGui.Badge { text: "NEW" }
                AmbrelGui.NumberBadge { number: 7 }
                AmbrelGui.NumberBadge { number: 120 }
                AmbrelGui.SuccessIndicator {}
                AmbrelGui.Spinner {}
                AmbrelGui.TooltipIcon {}
            }
            Row {
                spacing: 12
                Gui.BusyIndicator { width: 24; height: 24; source: "qrc:/image/arrow.png"; color: Gui.Theme.palette.textColor }
                Gui.ColoredImage { width: 24; height: 24; source: "qrc:/image/user.png"; color: Gui.Theme.palette.primaryColor }
                Gui.RoundImage { width: 40; height: 40; source: "qrc:/image/logo.png" }
                Gui.ToolBarSeparator { height: 30 }
                AmbrelGui.UserButton {}
            }
            Row {
                spacing: 8
                AmbrelGui.TabLink { text: "Photos"; selected: true }
                AmbrelGui.TabLink { text: "Music" }
            }
            AmbrelGui.TabButton { title: "General"; iconSource: "qrc:/image/preferences.png"; isSelected: true }
            AmbrelGui.TabButton { title: "Export"; iconSource: "qrc:/image/arrow.png" }
        }

        Column {
            spacing: 12
            Caption { text: "Date picker" }
            AmbrelGui.DatePicker { width: implicitWidth; height: implicitHeight; selectedDate: new Date(2021, 4, 17) }
        }

        Column {
            spacing: 12
            width: 620
            Caption { text: "Notices" }
            AmbrelGui.ActionBadge { width: 600; title: "A new version is ready"; description: "Restart to update."; buttonText: "Restart" }
            AmbrelGui.ActionBadge { width: 600; badgeType: AmbrelGui.ActionBadge.Secondary; title: "Tip"; description: "Drop photos onto the storyboard."; linkText: "Learn more" }
            AmbrelGui.ActionBadge { width: 600; badgeType: AmbrelGui.ActionBadge.Critical; title: "Not enough space"; description: "Free some disk space and try again." }
        }

        Column {
            spacing: 12
            Caption { text: "Pop-ups" }
            Item {
                width: 340
                height: 240
                AmbrelGui.Popup {
                    id: arrowPopup
                    closePolicy: Gui.Popup.CloseOnlyOnButton
                    contentWidth: 220
                    contentHeight: 60
                    Gui.Label { anchors.centerIn: parent; text: "An arrow pop-up" }
                }
                Rectangle { id: popupAnchor; x: 150; y: 10; width: 40; height: 20; color: Gui.Theme.palette.grayBaseColor }
                AmbrelGui.Tooltip { id: tooltip }
                Rectangle { id: tooltipAnchor; x: 150; y: 140; width: 40; height: 20; color: Gui.Theme.palette.grayBaseColor }
                Component.onCompleted: {
                    arrowPopup.showPopup(popupAnchor, Qt.AlignBottom, 0, 0, false)
                    tooltip.showTooltip("A tooltip below its item", tooltipAnchor, Qt.AlignHCenter, Qt.AlignBottom, true)
                }
            }
        }

        AmbrelGui.ControlPanel { width: 348; notificationsCount: 0 }
    }
}
