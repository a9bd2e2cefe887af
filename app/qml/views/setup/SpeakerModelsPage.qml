import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Step 2: the speaker models, for telling who speaks when.
ColumnLayout {
    id: page
    property QtObject appModel: null
    // The row drives the speaker-model operations of the model.
    readonly property bool rowAvailable: appModel !== null && appModel.speakers !== undefined
                                         && typeof appModel.speakers.installSpeakerModels === "function"

    spacing: 14

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: system.placeholderText
        text: "Finding speakers tells who talks when, so a transcript reads as a conversation, hosts and guests can be named once and recognised by voice in later episodes, and the analysis knows who said what. It needs the public speaker models of pyannote, downloaded from the model hub and converted on this computer."
    }

    Frame {
        objectName: "speakerModelsBox"
        Layout.fillWidth: true
        visible: page.rowAvailable
        padding: 6
        Loader {
            width: parent.width
            active: page.rowAvailable
            Component.onCompleted: if (page.rowAvailable)
                setSource(Qt.resolvedUrl("../../components/SpeakerModelsRow.qml"), {appModel: page.appModel})
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Qt.application.font.pixelSize - 2
        color: system.placeholderText
        text: "Skip this if you only want transcripts and tags. It can be turned on later in Settings \u203a Transcription."
    }

    SystemPalette { id: system }
}
