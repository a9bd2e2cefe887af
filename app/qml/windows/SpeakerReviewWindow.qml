pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Speakers
import "../components"

// The voices of every episode of one podcast at once: unnamed voices grouped
// by sound and guesses waiting for the user's word, the names they could be
// given, and the episodes to listen to and decide on.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null

    title: session.hasPodcast ? "Speakers Across Episodes: " + session.podcastTitle : "Speakers Across Episodes"
    width: 1240
    height: 760
    minimumWidth: session.hasPodcast ? 1040 : 700
    minimumHeight: session.hasPodcast ? 560 : 400

    SpeakerReviewSession {
        id: session
        objectName: "reviewSession"
        appModel: window.appModel
    }

    ContentUnavailable {
        anchors.centerIn: parent
        visible: !session.hasPodcast
        title: "No Podcast to Go Through"
        symbol: "person.2.wave.2"
        description: "Open this window from a podcast's All Speakers tab, or from the Speakers named line of its status box."
    }

    SplitView {
        anchors.fill: parent
        visible: session.hasPodcast
        orientation: Qt.Horizontal

        // Voices
        ColumnLayout {
            SplitView.minimumWidth: 230
            SplitView.preferredWidth: 270
            SplitView.maximumWidth: 340
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 6
                RowLayout {
                    objectName: "voiceLists"
                    spacing: 0
                    ToolTip.visible: unnamedButton.hovered || guessButton.hovered
                    ToolTip.text: "Unnamed: voices nobody has a name for, alike across episodes. Guesses: named speakers matched by voice, waiting for your word."
                    Button {
                        id: unnamedButton
                        objectName: "unnamedSegment"
                        Layout.fillWidth: true
                        highlighted: !session.showingGuesses
                        text: "Unnamed " + session.unnamedCount
                        onClicked: session.showingGuesses = false
                    }
                    Button {
                        id: guessButton
                        objectName: "guessSegment"
                        Layout.fillWidth: true
                        highlighted: session.showingGuesses
                        text: "Guesses " + session.guessCount
                        onClicked: session.showingGuesses = true
                    }
                }
                ComboBox {
                    objectName: "voiceOrder"
                    Layout.fillWidth: true
                    model: ["Most talk first", "Most episodes first"]
                    currentIndex: session.byTalk ? 0 : 1
                    onActivated: index => session.byTalk = index === 0
                    ToolTip.visible: hovered
                    ToolTip.text: "Most talk: the people who speak most. Most episodes: what comes back most often, which is often a jingle or an advertisement."
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }
            ListView {
                id: voiceList
                objectName: "voiceList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: session.voices
                delegate: ItemDelegate {
                    id: voiceRow
                    required property var modelData
                    width: ListView.view.width
                    highlighted: modelData.id === session.selectedVoice
                    onClicked: session.selectVoice(modelData.id)
                    contentItem: ColumnLayout {
                        spacing: 1
                        Label {
                            text: voiceRow.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: voiceRow.modelData.detail
                            textFormat: Text.PlainText
                            font.pixelSize: Qt.application.font.pixelSize - 2
                            opacity: 0.7
                        }
                    }
                }
                Label {
                    objectName: "emptyVoices"
                    anchors.centerIn: parent
                    visible: text.length > 0
                    text: session.emptyListText
                    textFormat: Text.PlainText
                    opacity: 0.7
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 6
                BusyIndicator {
                    objectName: "reviewBusy"
                    visible: session.busy
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Label {
                    objectName: "tallyText"
                    Layout.fillWidth: true
                    text: session.tallyText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Qt.application.font.pixelSize - 2
                    opacity: 0.7
                }
            }
        }

        // Who is it
        ColumnLayout {
            SplitView.minimumWidth: 270
            SplitView.preferredWidth: 310
            SplitView.maximumWidth: 420
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 3
                Label {
                    objectName: "whoTitle"
                    Layout.fillWidth: true
                    text: session.title
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "whoHint"
                    Layout.fillWidth: true
                    text: session.hint
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    // Room for two lines also when the hint is shorter.
                    Layout.minimumHeight: 2 * fontMetrics.lineSpacing
                    font.pixelSize: Qt.application.font.pixelSize - 2
                    opacity: 0.7
                    FontMetrics {
                        id: fontMetrics
                        font.pixelSize: Qt.application.font.pixelSize - 2
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 4
                    Label {
                        text: "A name"
                        font.bold: true
                        Layout.leftMargin: 12
                        Layout.topMargin: 8
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        TextField {
                            objectName: "typedName"
                            // Typed and not yet saved: Escape leaves the window open.
                            readonly property bool unsavedEdit: text !== ""
                            Layout.fillWidth: true
                            placeholderText: "Type a name"
                            Accessible.name: "Name"
                            text: session.newName
                            onTextEdited: session.newName = text
                            onAccepted: session.useTypedName()
                        }
                        Button {
                            objectName: "useName"
                            text: "Use"
                            enabled: session.canUseName
                            onClicked: session.useTypedName()
                        }
                    }
                    Label {
                        visible: session.namedCandidates.length > 0
                        text: "On these episodes"
                        font.bold: true
                        Layout.leftMargin: 12
                        Layout.topMargin: 8
                    }
                    Repeater {
                        model: session.namedCandidates
                        delegate: CandidateRow {
                            named: true
                        }
                    }
                    Label {
                        visible: session.otherCandidates.length > 0
                        text: "All speakers, by voice"
                        font.bold: true
                        Layout.leftMargin: 12
                        Layout.topMargin: 8
                    }
                    Repeater {
                        model: session.otherCandidates
                        delegate: CandidateRow {
                            named: false
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Button {
                    objectName: "nobodyToName"
                    text: "Nobody to Name"
                    enabled: session.openCount > 0
                    onClicked: session.nobodyToName()
                    ToolTip.visible: hovered
                    ToolTip.text: "A jingle, an advertisement, a clip: these count as decided and are not matched to anyone"
                }
                Item { Layout.fillWidth: true }
            }
        }

        // Episodes
        ColumnLayout {
            SplitView.minimumWidth: 480
            SplitView.fillWidth: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 10
                Label {
                    objectName: "episodesSummary"
                    visible: session.hasVoice
                    text: session.summary
                    textFormat: Text.PlainText
                    opacity: 0.7
                }
                Button {
                    objectName: "stopSample"
                    visible: session.sampleText.length > 0
                    text: "Stop"
                    icon.source: "image://symbol/stop.fill"
                    flat: true
                    onClicked: session.stopSample()
                }
                Label {
                    objectName: "sampleText"
                    visible: session.sampleText.length > 0
                    text: session.sampleText
                    textFormat: Text.PlainText
                    font.pixelSize: Qt.application.font.pixelSize - 2
                    opacity: 0.7
                }
                Item { Layout.fillWidth: true }
                // Only with a voice to review, as the summary: once its last
                // sighting is decided it would read "Check All 0".
                Button {
                    objectName: "confirmAll"
                    visible: session.hasVoice
                    text: session.confirmAllText
                    enabled: session.openCount > 0
                    onClicked: session.confirmAll()
                    ToolTip.visible: hovered
                    ToolTip.text: session.confirmAllHelp
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ContentUnavailable {
                    objectName: "noVoice"
                    anchors.centerIn: parent
                    visible: !session.hasVoice
                    symbol: "person.wave.2"
                    title: session.emptyTitle
                    description: session.emptyDescription
                }
                ListView {
                    objectName: "sightingList"
                    anchors.fill: parent
                    visible: session.hasVoice
                    clip: true
                    model: session.sightings
                    delegate: SightingRow {}
                }
            }
        }
    }

    component CandidateRow: ItemDelegate {
        id: candidate
        required property var modelData
        required property int index
        property bool named: true
        Layout.fillWidth: true
        enabled: session.hasVoice
        onClicked: session.chooseCandidate(named, index)
        ToolTip.visible: hovered
        ToolTip.text: modelData.help
        contentItem: RowLayout {
            spacing: 6
            SymbolIcon {
                symbol: candidate.modelData.isTarget ? "checkmark.circle.fill" : "circle"
                secondary: !candidate.modelData.isTarget
                opacity: candidate.modelData.isTarget ? 1 : 0.5
            }
            Label {
                Layout.fillWidth: true
                text: candidate.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: candidate.modelData.isTarget ? Font.DemiBold : Font.Normal
            }
            ColumnLayout {
                spacing: 0
                Repeater {
                    model: candidate.modelData.lines
                    delegate: Label {
                        required property string modelData
                        Layout.alignment: Qt.AlignRight
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Qt.application.font.pixelSize - 2
                        opacity: 0.7
                    }
                }
            }
        }
    }

    component SightingRow: Item {
        id: row
        required property var modelData
        width: ListView.view.width
        implicitHeight: rowLayout.implicitHeight + 8
        RowLayout {
            id: rowLayout
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 10
            Button {
                objectName: "playSample"
                Layout.preferredWidth: 40
                icon.source: "image://symbol/" + (row.modelData.playing ? "forward.end.fill" : "play.fill")
                icon.width: 16
                icon.height: 16
                enabled: row.modelData.canPlay
                Accessible.name: row.modelData.playing ? "Next sample" : "Play sample"
                Accessible.description: ToolTip.text
                onClicked: session.play(row.modelData.id)
                ToolTip.visible: hovered
                ToolTip.text: row.modelData.playing ? "The next sample of this speaker in the episode"
                                                    : "Hear this speaker in the episode"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.weight: row.modelData.playing ? Font.DemiBold : Font.Normal
                }
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.caption
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Qt.application.font.pixelSize - 2
                    opacity: 0.7
                }
            }
            TabularText {
                Layout.leftMargin: 8
                text: row.modelData.match
                opacity: row.modelData.close ? 1 : 0.6
                ToolTip.visible: matchArea.containsMouse
                ToolTip.text: session.matchHelp
                MouseArea {
                    id: matchArea
                    anchors.fill: parent
                    hoverEnabled: true
                }
            }
            ToolButton {
                objectName: "checkSighting"
                icon.source: "image://symbol/" + (row.modelData.mark === "check" ? "checkmark.circle.fill" : "checkmark.circle")
                icon.color: "#2e7d32"
                opacity: row.modelData.mark === "check" ? 1 : 0.45
                Accessible.name: "Same person"
                Accessible.description: session.checkHelp
                onClicked: session.decide(row.modelData.id, true)
                ToolTip.visible: hovered
                ToolTip.text: session.checkHelp
            }
            ToolButton {
                objectName: "crossSighting"
                icon.source: "image://symbol/" + (row.modelData.mark === "cross" ? "xmark.circle.fill" : "xmark.circle")
                icon.color: "#c62828"
                opacity: row.modelData.mark === "cross" ? 1 : 0.45
                Accessible.name: "Not the same person"
                onClicked: session.decide(row.modelData.id, false)
                ToolTip.visible: hovered
                ToolTip.text: "Not the same person"
            }
        }
    }
}
