import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The speaker models: download them, see their size, remove them.
ColumnLayout {
    id: speakerRow
    property QtObject appModel: null
    readonly property QtObject speakers: appModel ? appModel.speakers : null
    readonly property QtObject settings: appModel ? appModel.settings : null
    readonly property string state_: settings ? settings.speakerModelsState : "notInstalled"

    Layout.fillWidth: true
    spacing: 4

    LabelledRow {
        label: "Speaker models"

        BusyIndicator {
            visible: speakerRow.state_ === "downloading"
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Label {
            visible: speakerRow.state_ === "downloading"
            text: "Downloading…"
            opacity: 0.7
        }
        Label {
            visible: speakerRow.state_ === "installed"
            text: speakerRow.settings ? speakerRow.settings.speakerModelsSize : ""
            font.pixelSize: 11
            opacity: 0.7
        }
        StatusLabel {
            visible: speakerRow.state_ === "installed"
            kind: "ok"
            message: "Installed"
        }
        Button {
            visible: speakerRow.state_ === "installed"
            text: "Remove"
            palette.buttonText: "#c62828"
            Accessible.name: "Remove the speaker models"
            onClicked: speakerRow.speakers.removeSpeakerModels()
        }
        Button {
            visible: speakerRow.state_ === "notInstalled"
            text: speakerRow.settings ? speakerRow.settings.speakerModelsDownloadTitle : ""
            Accessible.name: "Download the speaker models"
            onClicked: speakerRow.speakers.installSpeakerModels()
        }
    }
    StatusLabel {
        objectName: "speakerModelsError"
        visible: speakerRow.speakers !== null && speakerRow.speakers.speakerModelsError !== ""
        Layout.fillWidth: true
        message: speakerRow.speakers ? speakerRow.speakers.speakerModelsError : ""
    }
}
