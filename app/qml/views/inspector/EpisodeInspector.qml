import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Inspector
import "../../components"

// The inspector column for one episode: title and facts, the section picker,
// the last job error and the chosen tab.
Item {
    id: inspector
    property QtObject appModel: null
    property string podcastId: ""
    property string episodeKey: ""
    // "notes", "audio", "transcript", "speakers" or "analysis"; kept when the episode changes.
    property alias tab: inspectorModel.tab
    readonly property EpisodeInspectorModel model: inspectorModel
    // The narrowest the column can be with every tab's label whole.
    readonly property real minimumWidth: picker.labelsWidth + 32

    // Names a voice of this episode; plays from a time; the host wires them.
    signal identifyRequested(string localSpeakerID)
    signal openWindowRequested(string identifier)

    // Shows that time of this episode's transcript with a find text; it waits
    // until this episode's own transcript is loaded.
    function revealTranscript(seconds, query) {
        inspectorModel.revealTranscript(seconds, query === undefined ? "" : query)
    }

    EpisodeInspectorModel {
        id: inspectorModel
        appModel: inspector.appModel
        podcastId: inspector.podcastId
        episodeKey: inspector.episodeKey
        onIdentifyRequested: id => inspector.identifyRequested(id)
    }

    readonly property var tabs: [
        { value: "notes", title: "Notes" },
        { value: "audio", title: "Audio" },
        { value: "transcript", title: "Transcript" },
        { value: "speakers", title: "Speakers" },
        { value: "analysis", title: "Analysis" }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 132
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    spacing: 4
                    // At most two lines, ending in "…" with the whole title as the
                    // tooltip: a clipped editor showed half of a third line.
                    Label {
                        objectName: "episodeTitle"
                        Layout.fillWidth: true
                        text: inspectorModel.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: systemPalette.text
                        ToolTip.text: inspectorModel.title
                        ToolTip.visible: truncated && titleHover.hovered
                        ToolTip.delay: 500
                        HoverHandler { id: titleHover }
                    }
                    RowLayout {
                        objectName: "episodeFacts"
                        spacing: 6
                        Repeater {
                            model: inspectorModel.facts
                            delegate: Label {
                                required property string modelData
                                text: modelData
                                textFormat: Text.PlainText
                                opacity: 0.6
                            }
                        }
                    }
                }
            }

            TabBar {
                id: picker
                objectName: "sectionPicker"
                Layout.fillWidth: true
                Accessible.name: "Section"
                currentIndex: Math.max(0, inspector.tabs.findIndex(t => t.value === inspectorModel.tab))
                // Each tab as wide as its label, and the room left shared out:
                // equal tabs cut the long labels while the short ones had room.
                property var labelWidths: []
                readonly property real labelsWidth: labelWidths.reduce((sum, width) => sum + (width || 0), 0)
                readonly property real extra: Math.max(0, (width - labelsWidth) / inspector.tabs.length)
                // What it asks for leaves the shared-out room aside: the room depends on the width.
                contentWidth: labelsWidth
                Repeater {
                    model: inspector.tabs
                    delegate: TabButton {
                        required property var modelData
                        required property int index
                        text: modelData.title
                        width: implicitWidth + picker.extra
                        onClicked: inspectorModel.tab = modelData.value
                        function report() {
                            const widths = picker.labelWidths.slice();
                            widths[index] = implicitWidth;
                            picker.labelWidths = widths;
                        }
                        onImplicitWidthChanged: report()
                        Component.onCompleted: report()
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#20000000"
        }

        ColumnLayout {
            objectName: "errorLine"
            visible: inspectorModel.lastError !== ""
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 6
                SymbolIcon {
                    symbol: "exclamationmark.triangle"
                }
                Label {
                    Layout.fillWidth: true
                    text: inspectorModel.lastError
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: "#c62828"
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: "#20000000"
            }
        }

        StackLayout {
            objectName: "tabStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: picker.currentIndex

            NotesTab {
                objectName: "notesTab"
                model: inspectorModel
            }
            AudioTab {
                objectName: "audioTab"
                model: inspectorModel
            }
            TranscriptTab {
                objectName: "transcriptTab"
                model: inspectorModel
                onIdentifyRequested: id => inspector.identifyRequested(id)
            }
            SpeakersTab {
                objectName: "speakersTab"
                model: inspectorModel
                onIdentifyRequested: id => inspector.identifyRequested(id)
            }
            AnalysisTab {
                objectName: "analysisTab"
                model: inspectorModel
            }
        }
    }

    SystemPalette { id: systemPalette }

    Dialog {
        id: speakerSetup
        objectName: "speakerSetupAlert"
        title: "Speaker models needed"
        modal: true
        // Over the window: centred on the inspector's column it ran past the window's edge.
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        height: 220
        visible: inspectorModel.explainingSpeakerSetup
        onClosed: inspectorModel.explainingSpeakerSetup = false
        Label {
            width: speakerSetup.availableWidth
            text: "Load the speaker models in Settings › Transcription (a 33 MB download). Then Find Speakers works here, and “Find speakers after transcribing” can do it on every transcription."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                text: "Open Settings"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: inspector.openWindowRequested("settings")
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
