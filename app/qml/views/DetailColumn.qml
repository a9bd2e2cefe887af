import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "podcast"

// The selected podcast: nothing chosen, its store opening, or its view.
Item {
    id: detail
    required property QtObject mainWindow
    property QtObject appModel: null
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

    // A new view for every podcast chosen: its filters and tab start afresh.
    Repeater {
        model: detail.state_ === "open" && detail.appModel !== null ? [detail.appModel.library.selection] : []
        delegate: PodcastView {
            required property string modelData
            objectName: "podcastView"
            width: detail.width
            height: detail.height
            appModel: detail.appModel
            mainWindow: detail.mainWindow
            podcastId: modelData
        }
    }
}
