import QtQuick
import QtQuick.Controls

// Saves the position and empties the player.
ToolButton {
    id: button
    required property QtObject player
    objectName: "closePlayerButton"
    icon.source: "image://symbol/xmark.circle.fill"
    display: AbstractButton.IconOnly
    opacity: 0.7
    text: "Close the player"
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    onClicked: player.stop()
}
