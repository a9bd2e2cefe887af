import QtQuick
import QtQuick.Controls
import "../../components"

// Who speaks now: a named speaker's picture or name tile, else the podcast's
// artwork; the episode's words run over its lower third. A change of card
// fades the old one out over the new.
Item {
    id: square
    clip: true
    required property QtObject playback
    readonly property QtObject player: playback.player
    readonly property bool captioned: playback.subtitlesOn && playback.hasSubtitleWords
    // What lies behind the square, painted over its corners to round them.
    property color cornerColour: palette.window

    function cardNow() {
        return {
            podcast: playback.cardIsPodcast,
            name: playback.cardName,
            colour: playback.cardColour,
            picture: playback.cardPicture
        };
    }
    function sameCard(a, b) {
        return a.podcast === b.podcast && a.name === b.name && a.colour === b.colour
                && a.picture.toString() === b.picture.toString();
    }
    function showCard() {
        const next = cardNow();
        if (sameCard(next, current.shown))
            return;
        leaving.shown = current.shown;
        current.shown = next;
        fade.restart();
    }

    Component.onCompleted: current.shown = cardNow()
    Connections {
        target: square.playback
        function onSpeakerCardChanged() { square.showCard(); }
    }

    SquareCard {
        id: current
        objectName: "currentCard"
        anchors.fill: parent
        podcastTitle: square.player.podcastTitle
        artwork: square.player.artworkUrl
        captioned: square.captioned
    }
    SquareCard {
        id: leaving
        objectName: "leavingCard"
        anchors.fill: parent
        leaving: true
        podcastTitle: square.player.podcastTitle
        artwork: square.player.artworkUrl
        captioned: square.captioned
        opacity: 0
        visible: opacity > 0
    }
    NumberAnimation {
        id: fade
        target: leaving
        property: "opacity"
        from: 1
        to: 0
        duration: 150
        easing.type: Easing.InOutQuad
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

    RoundedCorners {
        anchors.fill: parent
        radius: 10
        colour: square.cornerColour
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && (current.shown.podcast || current.pictureShown)
    ToolTip.text: current.shown.podcast ? square.player.podcastTitle : current.shown.name
}
