import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velmarin.Views
import "../../components"

// The whisper model and language, the models folder, the speaker models,
// speaker finding after transcription and how closely voices must match.
SettingsSection {
    id: section
    property QtObject appModel: null
    readonly property QtObject settings: appModel ? appModel.settings : null
    readonly property QtObject speakers: appModel ? appModel.speakers : null

    title: "Transcription"

    LabelledRow {
        label: "Whisper model"
        ComboBox {
            id: picker
            objectName: "whisperPicker"
            Layout.preferredWidth: 280
            model: section.settings ? section.settings.whisperPicker : []
            textRole: "text"
            valueRole: "value"
            enabled: section.settings !== null && section.settings.whisperPicker.length > 0
                     && section.settings.whisperPicker[0].value !== ""
            currentIndex: section.settings ? Math.max(0, indexOfValue(section.settings.whisperChoice)) : 0
            Accessible.name: "Whisper model"
            onActivated: section.settings.chooseWhisperModel(currentValue)
        }
    }
    LabelledRow {
        label: "Language"
        TextField {
            objectName: "languageField"
            Layout.preferredWidth: 160
            placeholderText: "auto"
            text: section.settings ? section.settings.language : ""
            Accessible.name: "Language"
            onTextEdited: section.settings.language = text
        }
    }
    Caption {
        text: "A two-letter code like en or de. Leave it empty to detect the language of each episode; setting it skips detection and is a little faster."
    }
    LabelledRow {
        label: "Models folder"
        Label {
            objectName: "modelsFolder"
            Layout.maximumWidth: 240
            text: section.settings ? section.settings.modelsFolder : ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            opacity: 0.7
        }
        Button {
            text: "Reveal"
            Accessible.name: "Reveal the models folder"
            onClicked: section.settings.revealModelsFolder()
        }
        Button {
            text: "Add Model File…"
            onClicked: modelFileDialog.open()
        }
    }
    StatusLabel {
        objectName: "whisperError"
        Layout.fillWidth: true
        visible: section.settings !== null && section.settings.whisperError !== ""
        message: section.settings ? section.settings.whisperError : ""
    }
    SpeakerModelsRow {
        appModel: section.appModel
    }
    Caption {
        text: "Who speaks when: speaker segmentation and voice embedding models, run on this computer. About a minute per two hours of audio."
    }
    CheckBox {
        objectName: "diarizeToggle"
        text: "Find speakers after transcribing"
        checked: section.settings ? section.settings.diarizeAfterTranscribing : false
        enabled: section.speakers !== null && section.speakers.hasSpeakerModels
        onToggled: section.settings.diarizeAfterTranscribing = checked
    }
    Caption {
        text: "Runs diarization on the same decoded audio right after whisper, so an episode whose audio is not kept still gets its speakers."
    }
    LabelledRow {
        label: "Voice matching"
        Caption {
            Layout.fillWidth: false
            text: "Strict"
        }
        Slider {
            objectName: "thresholdSlider"
            Layout.preferredWidth: 180
            from: 0.1
            to: 0.6
            stepSize: 0.05
            snapMode: Slider.SnapAlways
            value: section.settings ? section.settings.matchThreshold : 0.3
            Accessible.name: "Voice matching"
            onMoved: section.settings.matchThreshold = value
        }
        Caption {
            Layout.fillWidth: false
            text: "Loose"
        }
        Label {
            text: section.settings ? section.settings.matchThresholdText : ""
            font.pixelSize: 11
            opacity: 0.7
        }
    }
    Caption {
        text: "How close a voice must be to a named speaker to get the name automatically (cosine distance). Applies from the next diarization; confirm or correct any match in the inspector."
    }

    FileDialog {
        id: modelFileDialog
        objectName: "modelFileDialog"
        title: "Choose a whisper ggml model"
        currentFolder: PanelFolders.homeFolder
        fileMode: FileDialog.OpenFile
        // A ggml-*.bin file from whisper.cpp; it is copied into the models folder.
        nameFilters: ["whisper.cpp ggml models (*.bin)", "All files (*)"]
        onAccepted: section.settings.addModelFile(selectedFile)
    }
}
