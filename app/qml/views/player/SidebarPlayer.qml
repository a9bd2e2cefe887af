import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The now-playing panel at the bottom of the sidebar: who speaks, the words
// said, and the player's controls. Empty while nothing is loaded.
Pane {
    id: panel
    property QtObject appModel: null
    readonly property QtObject playback: appModel && appModel.playback ? appModel.playback : null
    readonly property QtObject player: playback ? playback.player : null
    readonly property bool hasItem: player !== null && player.hasItem

    implicitHeight: hasItem ? column.implicitHeight + 20 : 0
    padding: 10

    MenuSeparator {
        parent: panel
        width: panel.width
        y: 0
        padding: 0
        visible: panel.hasItem
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 8
        visible: panel.hasItem

        Loader {
            Layout.alignment: Qt.AlignHCenter
            readonly property real side: Math.min(column.width, 420)
            Layout.preferredWidth: side
            Layout.preferredHeight: side
            active: panel.hasItem
            sourceComponent: SpeakerSquare {
                objectName: "speakerSquare"
                playback: panel.playback
            }
        }
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            PlayerTransport {
                player: panel.player
            }
            PlayerTitles {
                player: panel.player
                Layout.fillWidth: true
            }
            PlayerCloseButton {
                player: panel.player
            }
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            PlayerSlider {
                id: slider
                objectName: "sidebarSlider"
                player: panel.player
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.fillWidth: true
                PlayerTime {
                    player: panel.player
                    seconds: slider.scrubbing ? slider.scrubValue : (panel.player ? panel.player.currentTime : 0)
                }
                Item { Layout.fillWidth: true }
                PlayerRateMenu {
                    player: panel.player
                }
                ToolButton {
                    objectName: "subtitlesButton"
                    icon.source: panel.playback ? "image://symbol/" + panel.playback.subtitlesSymbol : ""
                    display: AbstractButton.IconOnly
                    text: panel.playback ? panel.playback.subtitlesHelp : ""
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: panel.playback.subtitlesOn = !panel.playback.subtitlesOn
                }
                Item { Layout.fillWidth: true }
                PlayerTime {
                    player: panel.player
                    seconds: panel.player ? panel.player.duration : 0
                    visible: panel.player !== null && panel.player.duration > 0
                }
            }
        }
    }
}
