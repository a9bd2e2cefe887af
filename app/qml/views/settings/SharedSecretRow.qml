import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Sets, replaces and removes the shared secret that every computer sending or
// taking work must have; it is never shown back.
ColumnLayout {
    id: secretRow
    property QtObject host: null
    property QtObject settings: null
    readonly property bool saving: host !== null && host.isSavingSecret
    readonly property string draftProblem: settings !== null ? settings.sharedSecretProblem(field.text) : ""
    readonly property bool canSave: settings !== null && settings.canSave(field.text, saving) && draftProblem === ""

    Layout.fillWidth: true
    spacing: 4

    function save() {
        if (secretRow.canSave) secretRow.host.saveSecret(field.text)
    }

    Connections {
        target: secretRow.host
        // The draft stays after a failed save, so the person can try again.
        function onSecretSaved(saved) {
            if (saved) field.clear()
        }
    }

    LabelledRow {
        label: "Shared secret"
        StatusLabel {
            visible: secretRow.host !== null && secretRow.host.hasSecret
            kind: "ok"
            message: "Saved"
        }
        TextField {
            id: field
            objectName: "secretField"
            // Typed and not yet saved: Escape leaves the window open.
            readonly property bool unsavedEdit: text !== ""
            Layout.preferredWidth: 180
            echoMode: TextInput.Password
            placeholderText: secretRow.settings && secretRow.host
                             ? secretRow.settings.secretPlaceholder(secretRow.host.hasSecret, "Same on every computer") : ""
            Accessible.name: "Shared secret"
            onAccepted: secretRow.save()
        }
        Button {
            objectName: "secretSave"
            text: "Save"
            enabled: secretRow.canSave
            onClicked: secretRow.save()
        }
        Button {
            visible: secretRow.host !== null && secretRow.host.hasSecret
            enabled: !secretRow.saving
            text: "Remove"
            palette.buttonText: "#c62828"
            Accessible.name: "Remove the shared secret"
            onClicked: secretRow.host.removeSecret()
        }
        BusyIndicator {
            visible: secretRow.saving
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
    }
    StatusLabel {
        objectName: "secretTooShort"
        Layout.fillWidth: true
        visible: secretRow.draftProblem !== ""
        message: secretRow.draftProblem
    }
    StatusLabel {
        objectName: "savedSecretTooShort"
        Layout.fillWidth: true
        visible: secretRow.host !== null && secretRow.host.savedSecretProblem !== ""
        message: secretRow.host ? secretRow.host.savedSecretProblem : ""
    }
    StatusLabel {
        objectName: "secretError"
        Layout.fillWidth: true
        visible: secretRow.host !== null && secretRow.host.secretError !== ""
        message: secretRow.host ? secretRow.host.secretError : ""
    }
    Button {
        visible: secretRow.host !== null && secretRow.host.secretError !== ""
        enabled: !secretRow.saving
        text: "Retry Keyring"
        onClicked: secretRow.host.retrySecret()
    }
}
