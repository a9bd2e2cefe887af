import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Episodes
import "../../components"

// Every place the query was said in the podcast's transcripts, grouped by
// episode, newest first. A hit's time shows the transcript there and plays
// from it; an episode's title shows its first hit without playing.
Item {
    id: results
    property QtObject appModel: null
    property string podcastId: ""
    property string query: ""
    signal revealRequested(string episodeKey, real seconds)
    // The player plays what the results ask for.
    signal playRequested(string podcastId, string episodeKey, real seconds)

    readonly property alias model: search
    readonly property alias status: search.status

    SystemPalette { id: systemPalette }

    TranscriptSearchModel {
        id: search
        appModel: results.appModel
        podcastId: results.podcastId
        query: results.query
        onRevealRequested: (key, seconds) => results.revealRequested(key, seconds)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "transcriptSearchStatus"
            Layout.fillWidth: true
            Layout.margins: 8
            text: search.status
            textFormat: Text.PlainText
            elide: Text.ElideRight
            opacity: 0.7
        }
        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "transcriptIndexing"
                anchors.centerIn: parent
                visible: search.content === "indexing"
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: search.totalCount > 0
                          ? qsTr("Indexing transcripts…") + " " + search.loadedCount + " / " + search.totalCount
                          : qsTr("Indexing transcripts…")
                    textFormat: Text.PlainText
                }
            }
            ContentUnavailable {
                anchors.centerIn: parent
                visible: search.content === "noTranscripts"
                title: qsTr("No Transcripts Yet")
                symbol: "waveform"
                description: qsTr("Transcribe some episodes, then search them here.")
            }
            ContentUnavailable {
                anchors.centerIn: parent
                visible: search.content === "prompt"
                title: qsTr("Search the Transcripts")
                symbol: "magnifyingglass"
                description: qsTr("Type a word or phrase to find every place it was said.")
            }
            ContentUnavailable {
                anchors.centerIn: parent
                visible: search.content === "noResults"
                title: qsTr("No Results for “%1”").arg(search.searchedQuery)
                symbol: "magnifyingglass"
                description: qsTr("Check the spelling or try a new search.")
            }

            ListView {
                id: list
                objectName: "transcriptHits"
                anchors.fill: parent
                visible: search.content === "results"
                clip: true
                model: search
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: Loader {
                    id: row
                    required property string kind
                    required property string episodeKey
                    required property string title
                    required property string date
                    required property real time
                    required property string timeText
                    required property string text
                    required property string markedText
                    width: ListView.view.width
                    sourceComponent: kind === "episode" ? episodeHeader : kind === "hit" ? hitRow : moreRow

                    Component {
                        id: episodeHeader
                        RowLayout {
                            spacing: 8
                            Button {
                                flat: true
                                Layout.leftMargin: 8
                                Layout.topMargin: 6
                                Layout.fillWidth: true
                                Accessible.name: row.title
                                ToolTip.text: qsTr("Show this episode's transcript at the first hit")
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                onClicked: search.reveal(row.episodeKey, row.time)
                                contentItem: Label {
                                    text: row.title
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                            }
                            Label {
                                Layout.rightMargin: 12
                                text: row.date
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                opacity: 0.7
                            }
                        }
                    }
                    Component {
                        id: hitRow
                        RowLayout {
                            id: hit
                            objectName: "transcriptHit"
                            spacing: 8
                            function play() {
                                search.reveal(row.episodeKey, row.time)
                                results.playRequested(results.podcastId, row.episodeKey, row.time)
                            }
                            // The whole row plays from the hit, its words too; a drag
                            // over them still selects text.
                            TapHandler {
                                acceptedButtons: Qt.LeftButton
                                onTapped: hit.play()
                            }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            Button {
                                flat: true
                                Layout.leftMargin: 20
                                Layout.alignment: Qt.AlignTop
                                text: row.timeText
                                Accessible.name: qsTr("Play from %1").arg(row.timeText)
                                onClicked: hit.play()
                            }
                            // Escaped transcript text with our own marks around the searched words.
                            TextEdit {
                                objectName: "transcriptHitText"
                                Layout.fillWidth: true
                                Layout.rightMargin: 12
                                Layout.topMargin: 3
                                Layout.bottomMargin: 3
                                text: row.markedText
                                textFormat: TextEdit.RichText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: systemPalette.text
                                // The text takes presses for selecting: it needs a tap of its own.
                                TapHandler {
                                    acceptedButtons: Qt.LeftButton
                                    onTapped: hit.play()
                                }
                            }
                        }
                    }
                    Component {
                        id: moreRow
                        Label {
                            leftPadding: 60
                            topPadding: 2
                            bottomPadding: 6
                            text: row.text
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            opacity: 0.7
                        }
                    }
                }
            }
        }
    }
}
