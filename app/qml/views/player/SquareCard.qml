import QtQuick
import QtQuick.Controls
import "../../components"

// What the speaker square shows for one card: the podcast's artwork over its
// tile, or a named speaker's picture over the name on the speaker's colours.
Item {
    id: card
    // {podcast: bool, name: string, colour: int, picture: url}
    property var shown: ({podcast: true, name: "", colour: 0, picture: ""})
    property string podcastTitle
    property url artwork
    property bool captioned: false
    // The card that fades out on a change: it names nothing for tests or tools.
    property bool leaving: false
    readonly property bool pictureShown: shown.podcast ? artworkImage.loaded : pictureImage.loaded

    // Blue, orange, green, purple, pink, teal, brown, indigo.
    readonly property var faceColours: ["#0a84ff", "#ff9f0a", "#30d158", "#bf5af2", "#ff375f", "#40c8e0", "#ac8e68",
                                        "#5e5ce6"]
    readonly property color faceColour: faceColours[shown.colour % faceColours.length]

    Item {
        anchors.fill: parent
        visible: card.shown.podcast
        CachedImage {
            id: artworkImage
            anchors.fill: parent
            source: card.artwork
            pixelSize: 1024
            placeholder: Rectangle {
                objectName: card.leaving ? "" : "podcastTile"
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
                        text: card.podcastTitle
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
        }
    }

    // A named speaker: the picture over the colours, the name while there is
    // no picture or it is still loading.
    Rectangle {
        objectName: card.leaving ? "" : "nameTile"
        anchors.fill: parent
        visible: !card.shown.podcast
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.lighter(card.faceColour, 1.25) }
            GradientStop { position: 1.0; color: card.faceColour }
        }
        CachedImage {
            id: pictureImage
            anchors.fill: parent
            source: card.shown.picture
            pixelSize: 1024
            placeholder: Item {
                Text {
                    objectName: card.leaving ? "" : "speakerName"
                    x: 24
                    y: 12
                    width: parent.width - 48
                    height: (card.captioned ? parent.height * 2 / 3 : parent.height) - 24
                    text: card.shown.name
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
            }
        }
    }
}
