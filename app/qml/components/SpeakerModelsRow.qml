import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The speaker models: download and convert them (or convert files fetched by
// hand), see their size, remove them; the model hub's token; where they come from.
ColumnLayout {
    id: speakerRow
    property QtObject appModel: null
    readonly property QtObject speakers: appModel ? appModel.speakers : null
    readonly property QtObject settings: appModel ? appModel.settings : null
    readonly property string state_: settings ? settings.speakerModelsState : "notInstalled"
    readonly property bool tokenStored: speakers !== null && speakers.hasHubToken
    readonly property bool canSaveToken: speakers !== null && !speakers.savingHubToken
                                         && tokenField.text.trim() !== ""

    function saveToken() {
        if (speakerRow.canSaveToken) speakerRow.speakers.saveHubToken(tokenField.text)
    }

    Layout.fillWidth: true
    spacing: 4

    Connections {
        target: speakerRow.speakers
        function onHubTokenSaved(saved) {
            if (saved) tokenField.clear()
        }
    }

    LabelledRow {
        label: "Speaker models"

        ProgressBar {
            objectName: "speakerModelsProgress"
            visible: speakerRow.state_ === "downloading"
            indeterminate: speakerRow.speakers === null || speakerRow.speakers.installProgress < 0
            value: speakerRow.speakers ? Math.max(0, speakerRow.speakers.installProgress) : 0
            Layout.preferredWidth: 120
        }
        Button {
            visible: speakerRow.state_ === "downloading"
            enabled: speakerRow.speakers !== null && !speakerRow.speakers.cancellingInstall
            text: "Cancel"
            Accessible.name: "Cancel the speaker models download"
            onClicked: speakerRow.speakers.cancelSpeakerModelsInstall()
        }
        Label {
            visible: speakerRow.state_ === "installed"
            text: speakerRow.settings ? speakerRow.settings.speakerModelsSize : ""
            textFormat: Text.PlainText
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
            objectName: "speakerModelsDownload"
            visible: speakerRow.state_ === "notInstalled"
            text: speakerRow.settings ? speakerRow.settings.speakerModelsDownloadTitle : ""
            Accessible.name: "Download the speaker models"
            onClicked: speakerRow.speakers.installSpeakerModels()
        }
        Button {
            objectName: "speakerModelsFromFolder"
            visible: speakerRow.state_ === "notInstalled"
            text: "From Folder…"
            Accessible.name: "Convert speaker model files downloaded by hand"
            ToolTip.visible: hovered
            ToolTip.text: "Choose the folder that holds the repository's files as you downloaded them"
            onClicked: sourceDialog.open()
        }
    }
    // Under the row, where a long status ("Trying a last time (4 of 4)… 26.9 MB
    // of 32.8 MB") wraps instead of widening the window's page.
    Label {
        objectName: "speakerModelsStatus"
        visible: speakerRow.state_ === "downloading"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        text: speakerRow.speakers ? speakerRow.speakers.installStatus : "Downloading…"
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        opacity: 0.7
    }
    StatusLabel {
        objectName: "speakerModelsProblem"
        visible: speakerRow.state_ === "notInstalled" && speakerRow.speakers !== null
                 && speakerRow.speakers.speakerModelsProblem !== ""
        Layout.fillWidth: true
        message: speakerRow.speakers ? speakerRow.speakers.speakerModelsProblem : ""
    }
    StatusLabel {
        objectName: "speakerModelsError"
        visible: speakerRow.speakers !== null && speakerRow.speakers.speakerModelsError !== ""
        Layout.fillWidth: true
        message: speakerRow.speakers ? speakerRow.speakers.speakerModelsError : ""
    }
    LabelledRow {
        label: "Model hub token"
        StatusLabel {
            visible: speakerRow.tokenStored
            kind: "ok"
            message: "Saved"
        }
        TextField {
            id: tokenField
            objectName: "hubTokenField"
            Layout.preferredWidth: 180
            echoMode: TextInput.Password
            placeholderText: speakerRow.tokenStored ? "Replace the saved token" : "hf_…"
            Accessible.name: "Model hub token"
            // Escape leaves the window open while a typed token is not saved.
            readonly property bool unsavedEdit: text !== ""
            // Return saves the token, not whatever the window's default is.
            readonly property bool ownsReturn: true
            onAccepted: speakerRow.saveToken()
        }
        Button {
            objectName: "hubTokenSave"
            text: "Save"
            enabled: speakerRow.canSaveToken
            onClicked: speakerRow.saveToken()
        }
        Button {
            visible: speakerRow.tokenStored
            text: "Remove"
            palette.buttonText: "#c62828"
            Accessible.name: "Remove the model hub token"
            onClicked: speakerRow.speakers.removeHubToken()
        }
    }
    StatusLabel {
        objectName: "hubTokenError"
        Layout.fillWidth: true
        visible: speakerRow.speakers !== null && speakerRow.speakers.hubTokenError !== ""
        message: speakerRow.speakers ? speakerRow.speakers.hubTokenError : ""
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 11
        opacity: 0.7
        text: "The models are shared on conditions: sign in on huggingface.co, accept the conditions of pyannote/speaker-diarization-community-1, and save an access token here (read access is enough). It is kept in your login keyring and sent to the model hub only."
    }
    Label {
        objectName: "speakerModelsCredit"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 11
        opacity: 0.7
        text: speakerRow.speakers ? speakerRow.speakers.speakerModelsCredit : ""
    }

    FolderDialog {
        id: sourceDialog
        title: "Choose the folder with segmentation, embedding and plda in it."
        acceptLabel: "Convert"
        onAccepted: speakerRow.speakers.installSpeakerModelsFrom(selectedFolder)
    }
}
