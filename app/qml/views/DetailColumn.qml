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
    // The view that had the keys went with its podcast: someone else takes them.
    signal keysReleased()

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

    // A new view for every podcast chosen: its tab, filters and selection start afresh.
    Loader {
        id: podcastLoader
        readonly property string podcastId: detail.state_ === "open" && detail.appModel !== null
                                            ? detail.appModel.library.selection : ""
        anchors.fill: parent
        active: podcastId.length > 0
        sourceComponent: podcastComponent
        onPodcastIdChanged: {
            // A podcast added or imported is chosen for the person, under the
            // focus of the view before: the keys must not go with that view.
            const hadKeys = activeFocus;
            if (active) {
                sourceComponent = null;
                sourceComponent = podcastComponent;
            }
            if (hadKeys)
                detail.keysReleased();
        }
    }
    Component {
        id: podcastComponent
        PodcastView {
            objectName: "podcastView"
            appModel: detail.appModel
            mainWindow: detail.mainWindow
            podcastId: podcastLoader.podcastId
        }
    }
}
