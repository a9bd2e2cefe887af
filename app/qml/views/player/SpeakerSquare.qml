import QtQuick
import QtQuick.Controls

// Who speaks now: a named speaker's picture or name tile, else the podcast's
// tile; the episode's words run over its lower third.
Item {
    id: square
    required property QtObject playback
    readonly property QtObject player: playback.player
    readonly property bool captioned: playback.subtitlesOn && playback.hasSubtitleWords
    // Blue, orange, green, purple, pink, teal, brown, indigo.
    readonly property var faceColours: ["#0a84ff", "#ff9f0a", "#30d158", "#bf5af2", "#ff375f", "#40c8e0", "#ac8e68",
                                    "#5e5ce6"]
    readonly property color faceColour: faceColours[playback.cardColour]

    clip: true

    // The podcast's tile; the artwork itself comes with the image cache.
    Rectangle {
        objectName: "podcastTile"
        anchors.fill: parent
        radius: 10
        visible: square.playback.cardIsPodcast
        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "image://symbol/waveform"
                sourceSize: Qt.size(44, 44)
                opacity: 0.6
            }
            Label {
                width: parent.width
                text: square.player.podcastTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pointSize: Qt.application.font.pointSize * 1.4
                font.weight: Font.Medium
                opacity: 0.6
            }
        }
    }

    // A named speaker: the picture over the name tile, which shows while it
    // loads or when there is none.
    Rectangle {
        objectName: "nameTile"
        anchors.fill: parent
        radius: 10
        visible: !square.playback.cardIsPodcast
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.lighter(square.faceColour, 1.25) }
            GradientStop { position: 1.0; color: square.faceColour }
        }
        Text {
            objectName: "speakerName"
            x: 24
            y: 12
            width: parent.width - 48
            height: (square.captioned ? parent.height * 2 / 3 : parent.height) - 24
            visible: picture.status !== Image.Ready
            text: square.playback.cardName
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 44
            font.bold: true
            fontSizeMode: Text.Fit
            minimumPixelSize: 18
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Image {
            id: picture
            anchors.fill: parent
            source: square.playback.cardPicture
            sourceSize: Qt.size(1024, 1024)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
    }

    SubtitleArea {
        objectName: "subtitleArea"
        visible: square.captioned
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height / 3
        subtitles: square.playback.subtitles
        second: square.playback.subtitleSecond(square.player.currentTime)
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && (square.playback.cardIsPodcast || picture.status === Image.Ready)
    ToolTip.text: square.playback.cardIsPodcast ? square.player.podcastTitle : square.playback.cardName
}
