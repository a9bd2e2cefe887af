import QtQuick
import QtQuick.Controls
import Velmarin.Views
import "../../components"

// The playback speed; kept for the run only.
ToolButton {
    id: button
    required property QtObject player
    text: player ? player.rateText : ""
    Accessible.name: "Playback speed"
    ToolTip.visible: hovered
    ToolTip.text: "Playback speed"
    onClicked: menu.open()
    contentItem: TabularText {
        text: button.text
        font: button.font
        color: button.palette.buttonText
    }

    Menu {
        id: menu
        onAboutToShow: ScreenEdges.keepInside(menu)
        y: -height
        Repeater {
            model: button.player ? button.player.rates : []
            MenuItem {
                required property real modelData
                text: button.player.rateLabel(modelData)
                icon.source: Math.abs(button.player.rate - modelData) < 0.0001 ? "image://symbol/checkmark" : ""
                Accessible.name: text
                onTriggered: button.player.rate = modelData
            }
        }
    }
}
