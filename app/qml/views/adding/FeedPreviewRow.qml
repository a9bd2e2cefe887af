import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// A looked-up feed: its artwork, title, author and number of episodes.
RowLayout {
    id: row
    property url imageSource
    property string title
    property string author
    property string episodes

    spacing: 12
    Layout.topMargin: 4
    Layout.bottomMargin: 4

    Item {
        objectName: "previewArtwork"
        Layout.preferredWidth: 56
        Layout.preferredHeight: 56
        clip: true
        CachedImage {
            anchors.fill: parent
            source: row.imageSource
            pixelSize: 112
        }
        RoundedCorners {
            anchors.fill: parent
            radius: 8
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            objectName: "previewTitle"
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            visible: row.author !== ""
            text: row.author
            textFormat: Text.PlainText
            opacity: 0.7
            elide: Text.ElideRight
        }
        Label {
            text: row.episodes
            textFormat: Text.PlainText
            opacity: 0.7
        }
    }
}
