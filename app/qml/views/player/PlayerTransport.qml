import QtQuick
import QtQuick.Controls

// Back 15 seconds, play or pause, forward 30 seconds.
Row {
    id: transport
    required property QtObject player
    spacing: 6

    function toggle() {
        if (!player)
            return;
        if (player.isPlaying)
            player.pause();
        else
            player.resume();
    }

    ToolButton {
        objectName: "backButton"
        icon.source: "image://symbol/gobackward.15"
        display: AbstractButton.IconOnly
        text: "Back 15 seconds"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        anchors.verticalCenter: parent.verticalCenter
        onClicked: transport.player.seek(transport.player.currentTime - 15)
    }
    ToolButton {
        objectName: "playPauseButton"
        width: Math.max(implicitWidth, 28)
        icon.source: transport.player && transport.player.isPlaying ? "image://symbol/pause.fill"
                                                                      : "image://symbol/play.fill"
        icon.width: 22
        icon.height: 22
        display: AbstractButton.IconOnly
        text: transport.player && transport.player.isPlaying ? "Pause" : "Play"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        anchors.verticalCenter: parent.verticalCenter
        onClicked: transport.toggle()
    }
    ToolButton {
        objectName: "forwardButton"
        icon.source: "image://symbol/goforward.30"
        display: AbstractButton.IconOnly
        text: "Forward 30 seconds"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        anchors.verticalCenter: parent.verticalCenter
        onClicked: transport.player.seek(transport.player.currentTime + 30)
    }

    // The space bar plays and pauses wherever the transport is on screen.
    Shortcut {
        sequence: "Space"
        enabled: transport.visible && transport.player !== null && transport.player.hasItem
        onActivated: transport.toggle()
    }
}
