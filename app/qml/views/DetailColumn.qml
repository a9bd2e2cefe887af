import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// The selected podcast: nothing chosen, its store opening, or its view.
Item {
    id: detail
    required property QtObject mainWindow
    readonly property string state_: mainWindow.detailState

    ContentUnavailable {
        objectName: "noPodcastSelected"
        anchors.centerIn: parent
        visible: detail.state_ === "none"
        title: "No Podcast Selected"
        symbol: "waveform"
        description: "Select a podcast in the sidebar, or add one."
    }

    ColumnLayout {
        objectName: "openingPodcast"
        anchors.centerIn: parent
        visible: detail.state_ === "opening"
        spacing: 8
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
            Accessible.name: "Opening"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Opening " + detail.mainWindow.detailTitle + "…"
            textFormat: Text.PlainText
        }
    }

    Placeholder {
        objectName: "podcastView"
        anchors.fill: parent
        anchors.margins: 12
        visible: detail.state_ === "open"
        label: "Podcast view: " + detail.mainWindow.detailTitle
    }
}
