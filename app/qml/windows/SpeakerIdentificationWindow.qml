pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Speakers
import "../components"
import "../views/inspector"

// Names the speakers of one episode after another: the episode's voices and
// turns on the left, the names to give the selected voice on the right.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null
    readonly property InspectorColors colors: InspectorColors {}

    title: "Identify Speakers"
    width: 1100
    height: 720
    minimumWidth: identify.hasSession ? 900 : 600
    minimumHeight: identify.hasSession ? 560 : 400

    SpeakerIdentificationModel {
        id: identify
        appModel: window.appModel
    }

    Shortcut {
        sequence: "Ctrl+Left"
        enabled: identify.canGoPrevious
        onActivated: identify.previous()
    }
    Shortcut {
        sequence: "Ctrl+Right"
        enabled: identify.canGoNext
        onActivated: identify.next()
    }

    ContentUnavailable {
        objectName: "nothingToIdentify"
        anchors.centerIn: parent
        visible: !identify.hasSession
        title: "Nothing to Identify"
        symbol: "person.2"
        description: "Click a speaker in an episode's Speakers tab, or a speaker label in its transcript."
    }

    ColumnLayout {
        anchors.fill: parent
        visible: identify.hasSession
        spacing: 0

        // Top bar: where in the run of episodes the window is.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 12

            Button {
                objectName: "previousButton"
                text: "Previous"
                icon.source: "image://symbol/chevron.left"
                enabled: identify.canGoPrevious
                onClicked: identify.previous()
                ToolTip.visible: hovered
                ToolTip.text: "The previous diarized episode (Ctrl+←)"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "episodeTitle"
                    Layout.fillWidth: true
                    text: identify.episodeTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                }
                Label {
                    text: identify.episodeDate
                    textFormat: Text.PlainText
                    opacity: 0.6
                    font.pixelSize: Qt.application.font.pixelSize - 1
                }
            }
            TabularText {
                objectName: "runPosition"
                text: identify.position
                opacity: 0.6
            }
            Button {
                objectName: "nextButton"
                text: "Next"
                icon.source: "image://symbol/chevron.right"
                LayoutMirroring.enabled: true
                enabled: identify.canGoNext
                onClicked: identify.next()
                ToolTip.visible: hovered
                ToolTip.text: "The next diarized episode (Ctrl+→)"
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: palette.mid
        }

        // Asks for an analysis first: it names the hosts and guests.
        Rectangle {
            objectName: "analysisBanner"
            Layout.fillWidth: true
            visible: identify.showsBanner
            implicitHeight: bannerRow.implicitHeight + 16
            color: Qt.rgba(1, 0.85, 0, 0.2)

            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                SymbolIcon {
                    symbol: "exclamationmark.triangle.fill"
                }
                Label {
                    text: "Analyze episode before doing speaker identification!"
                    textFormat: Text.PlainText
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: "The analysis names the hosts and guests, so they can be offered here."
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    opacity: 0.6
                }
                BusyIndicator {
                    visible: identify.banner.kind === "running"
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Label {
                    objectName: "bannerStatus"
                    visible: identify.banner.kind !== "analyze"
                    text: identify.banner.text ?? ""
                    textFormat: Text.PlainText
                    opacity: 0.6
                }
                Button {
                    objectName: "analyzeButton"
                    visible: identify.banner.kind === "analyze"
                    text: "Analyze"
                    enabled: identify.banner.enabled ?? false
                    onClicked: identify.analyze()
                    ToolTip.visible: hovered
                    ToolTip.text: identify.banner.help ?? ""
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            visible: identify.showsBanner
            color: palette.mid
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Left: the voices as tags, the play row and the turns.
            ColumnLayout {
                SplitView.minimumWidth: 460
                SplitView.fillWidth: true
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 8

                    Flow {
                        objectName: "speakerTags"
                        Layout.fillWidth: true
                        visible: identify.hasDiarization
                        spacing: 6
                        Repeater {
                            model: identify.tags
                            delegate: SpeakerTag {
                                onTapped: id => identify.tagTapped(id)
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: identify.hasDiarization
                        text: "Click a tag to jump to that speaker's next turn; the name you pick on the right goes on the selected tag."
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        opacity: 0.6
                        font.pixelSize: Qt.application.font.pixelSize - 2
                    }
                    Label {
                        visible: !identify.hasDiarization && identify.loaded
                        text: "No speakers found in this episode yet."
                        textFormat: Text.PlainText
                        opacity: 0.6
                    }
                    BusyIndicator {
                        visible: !identify.hasDiarization && !identify.loaded
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: palette.mid
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    spacing: 10

                    Button {
                        objectName: "playButton"
                        readonly property bool pausing: identify.isNowPlaying && identify.isPlaying
                        text: pausing ? "Pause" : "Play"
                        icon.source: pausing ? "image://symbol/pause.fill" : "image://symbol/play.fill"
                        highlighted: true
                        enabled: identify.canPlay
                        onClicked: identify.togglePlay()
                        ToolTip.visible: hovered
                        ToolTip.text: "Play from the turn the last tag click landed on"
                    }
                    TabularText {
                        visible: identify.isNowPlaying
                        text: identify.playerTimeText
                        opacity: 0.6
                    }
                    Label {
                        objectName: "cursorText"
                        Layout.fillWidth: true
                        text: identify.cursorText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        opacity: 0.6
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: palette.mid
                }
                Label {
                    objectName: "turnsMissing"
                    Layout.margins: 16
                    visible: !identify.hasDiarization && identify.loaded
                    text: identify.hasTranscript ? "No diarization for this episode." : "No transcript for this episode."
                    textFormat: Text.PlainText
                    opacity: 0.6
                }
                ListView {
                    id: turnList
                    objectName: "turnList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    visible: identify.hasDiarization
                    model: identify.turns
                    ScrollBar.vertical: ScrollBar {}

                    Connections {
                        target: identify
                        function onScrollRequested() {
                            if (identify.scrollRow >= 0)
                                turnList.positionViewAtIndex(identify.scrollRow, ListView.Center)
                        }
                    }

                    delegate: TurnRow {
                        width: ListView.view.width
                        mark: identify.rowMark(index, identify.cursor, identify.playerTime)
                        speakerColor: window.colors.speaker(colorIndex)
                        onSeekWanted: identify.seek(index)
                        onIdentifyWanted: identify.identifyTurn(index)
                    }
                }
            }

            // Right: who the selected voice is.
            ColumnLayout {
                SplitView.minimumWidth: 280
                SplitView.preferredWidth: 320
                SplitView.maximumWidth: 440
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 2
                    Label {
                        objectName: "selectedTitle"
                        Layout.fillWidth: true
                        text: identify.selectedTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Click a name to put it on the selected tag; the voice is remembered for other episodes."
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        opacity: 0.6
                        font.pixelSize: Qt.application.font.pixelSize - 2
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: palette.mid
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: availableWidth

                    ColumnLayout {
                        width: parent.width
                        spacing: 4

                        Label {
                            Layout.leftMargin: 12
                            Layout.topMargin: 8
                            text: "New name"
                            textFormat: Text.PlainText
                            font.bold: true
                            opacity: 0.7
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 12
                            Layout.rightMargin: 12
                            TextField {
                                id: nameField
                                objectName: "newNameField"
                                // Typed and not yet saved: Escape leaves the window open.
                                readonly property bool unsavedEdit: text !== ""
                                Layout.fillWidth: true
                                placeholderText: "Type a name"
                                Accessible.name: "Name"
                                text: identify.newName
                                onTextEdited: identify.newName = text
                                onAccepted: identify.addNew()
                            }
                            Button {
                                objectName: "addButton"
                                text: "Add"
                                enabled: identify.canAdd
                                onClicked: identify.addNew()
                            }
                        }
                        Repeater {
                            model: identify.candidates
                            delegate: ColumnLayout {
                                id: group
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    Layout.leftMargin: 12
                                    Layout.topMargin: 10
                                    Layout.bottomMargin: 2
                                    text: group.modelData.title
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    opacity: 0.7
                                }
                                Repeater {
                                    model: group.modelData.rows
                                    delegate: CandidateRow {
                                        Layout.fillWidth: true
                                        enabled: identify.selected !== "" && !identify.saving
                                        onChosen: id => identify.choose(id)
                                    }
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: palette.mid
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Button {
                        objectName: "notOneOfThemButton"
                        text: "Not one of them"
                        enabled: identify.selected !== "" && !identify.saving
                        onClicked: identify.notOneOfThem()
                        ToolTip.visible: hovered
                        ToolTip.text: "Keeps the tag as Speaker N and stops matching this voice to a name"
                    }
                    BusyIndicator {
                        visible: identify.saving
                        running: visible
                        implicitWidth: 18
                        implicitHeight: 18
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    // One voice of the episode.
    component SpeakerTag: AbstractButton {
        id: tag
        required property var modelData
        signal tapped(string id)
        hoverEnabled: true
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: tag.modelData.help
        onClicked: tag.tapped(tag.modelData.id)
        Accessible.name: tag.modelData.name

        contentItem: RowLayout {
            spacing: 5
            Item {
                implicitWidth: 5
            }
            Rectangle {
                implicitWidth: 9
                implicitHeight: 9
                radius: 4.5
                color: window.colors.speaker(tag.modelData.colorIndex)
            }
            Label {
                text: tag.modelData.name
                textFormat: Text.PlainText
                font.bold: tag.modelData.selected
            }
            SymbolIcon {
                visible: tag.modelData.named
                symbol: "checkmark"
                size: 10
            }
            TabularText {
                text: tag.modelData.duration
                opacity: 0.6
            }
            Item {
                implicitWidth: 5
            }
        }
        background: Rectangle {
            implicitHeight: 28
            radius: height / 2
            color: tag.modelData.selected ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.18)
                                          : Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.06)
            border.width: tag.modelData.selected ? 1.5 : 0
            border.color: palette.highlight
        }
    }

    // One speaker turn: time (plays from it), speaker (selects it), words.
    component TurnRow: Rectangle {
        id: turn
        required property int index
        required property string timeText
        required property string label
        required property int colorIndex
        required property string turnText
        required property bool canIdentify
        property string mark: ""
        property color speakerColor: "gray"
        signal seekWanted
        signal identifyWanted

        implicitHeight: turnColumn.implicitHeight + 8
        color: mark === "cursor" ? Qt.rgba(1, 0.85, 0, 0.22)
                                 : mark === "playing" ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)
                                                      : "transparent"

        ColumnLayout {
            id: turnColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            RowLayout {
                spacing: 6
                Rectangle {
                    Layout.preferredWidth: 8
                    Layout.preferredHeight: 8
                    radius: 4
                    color: turn.speakerColor
                }
                Label {
                    text: turn.label
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: turn.speakerColor
                    opacity: turn.canIdentify ? 1.0 : 0.7
                    ToolTip.visible: nameArea.containsMouse
                    ToolTip.text: "Name this speaker"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Name " + turn.label
                    MouseArea {
                        id: nameArea
                        anchors.fill: parent
                        enabled: turn.canIdentify
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: turn.identifyWanted()
                    }
                }
                Label {
                    text: turn.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#1e6fd9"
                    ToolTip.visible: timeArea.containsMouse
                    ToolTip.text: "Play from " + turn.timeText
                    Accessible.role: Accessible.Button
                    Accessible.name: "Play from " + turn.timeText
                    MouseArea {
                        id: timeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: turn.seekWanted()
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                text: turn.turnText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
            }
        }
    }

    // One name the selected voice may get.
    component CandidateRow: AbstractButton {
        id: row
        required property var modelData
        signal chosen(string id)
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: row.modelData.help
        onClicked: row.chosen(row.modelData.id)
        Accessible.name: row.modelData.name
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5

        contentItem: RowLayout {
            spacing: 6
            Label {
                text: row.modelData.name
                textFormat: Text.PlainText
            }
            SymbolIcon {
                visible: row.modelData.mark !== ""
                symbol: row.modelData.mark === "confirmed" ? "checkmark.circle.fill" : "questionmark.circle"
                secondary: row.modelData.mark !== "confirmed"
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                text: row.modelData.trailing
                textFormat: Text.PlainText
                font.pixelSize: Qt.application.font.pixelSize - 2
                opacity: row.modelData.strong ? 1 : 0.6
            }
        }
        background: Rectangle {
            color: row.hovered && row.enabled ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.1)
                                              : "transparent"
        }
    }
}
