import QtQuick
import QtQuick.Controls

// The episode's title over the podcast's title and where the audio comes from.
Column {
    id: titles
    required property QtObject player
    spacing: 1

    Label {
        objectName: "episodeTitle"
        width: titles.width
        text: titles.player ? titles.player.title : ""
        textFormat: Text.PlainText
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    // In place of the podcast line: why the player can't play (no sound device, an unreadable file).
    Label {
        id: failureLabel
        objectName: "playerFailure"
        width: titles.width
        visible: text !== ""
        text: titles.player ? titles.player.failureText : ""
        textFormat: Text.PlainText
        font.pointSize: Qt.application.font.pointSize * 0.85
        color: "#c62828"
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: 2
    }
    Row {
        spacing: 4
        width: titles.width
        visible: !failureLabel.visible
        Label {
            id: podcastTitle
            width: Math.min(implicitWidth, titles.width - source.width - dot.width - (spinner.visible ? spinner.width : 0) - 12)
            text: titles.player ? titles.player.podcastTitle : ""
            textFormat: Text.PlainText
            font.pointSize: Qt.application.font.pointSize * 0.85
            opacity: 0.7
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            id: dot
            text: "·"
            font.pointSize: podcastTitle.font.pointSize
            opacity: 0.7
        }
        Label {
            id: source
            objectName: "audioSource"
            text: titles.player && titles.player.isLocalFile ? "local file" : "streaming"
            font.pointSize: podcastTitle.font.pointSize
            opacity: 0.7
        }
        BusyIndicator {
            id: spinner
            width: 14
            height: 14
            running: visible
            visible: titles.player !== null && titles.player.isWaiting
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: titles.player ? titles.player.title + "\n" + (titles.player.failureText !== "" ? titles.player.failureText
                                                                                          : titles.player.podcastTitle) : ""
}
