import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The strip under the main window's columns while the sidebar is hidden:
// the player's controls in one row. Takes no room while nothing is loaded.
Pane {
    id: bar
    property QtObject appModel: null
    readonly property QtObject player: appModel && appModel.playback ? appModel.playback.player : null
    readonly property bool hasItem: player !== null && player.hasItem

    implicitHeight: hasItem ? row.implicitHeight + 16 : 0
    padding: 0
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 14
        visible: bar.hasItem

        PlayerTransport {
            player: bar.player
        }
        PlayerTitles {
            player: bar.player
            Layout.minimumWidth: 160
            Layout.preferredWidth: 320
            Layout.maximumWidth: 320
        }
        PlayerTime {
            objectName: "elapsedTime"
            player: bar.player
            seconds: slider.scrubbing ? slider.scrubValue : (bar.player ? bar.player.currentTime : 0)
        }
        PlayerSlider {
            id: slider
            objectName: "positionSlider"
            player: bar.player
            Layout.fillWidth: true
        }
        PlayerTime {
            objectName: "totalTime"
            player: bar.player
            seconds: bar.player ? bar.player.duration : 0
            known: bar.player !== null && bar.player.duration > 0
        }
        PlayerRateMenu {
            objectName: "rateMenu"
            player: bar.player
        }
        PlayerCloseButton {
            player: bar.player
        }
    }
}
