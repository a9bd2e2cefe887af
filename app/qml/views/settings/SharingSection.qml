import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The name the sharing site's directory shows and the site's token, kept in
// the keyring and never shown back.
SettingsSection {
    id: section
    property QtObject settings: null
    readonly property bool stored: settings !== null && settings.hasSharingToken
    readonly property bool canSave: settings !== null && settings.canSave(tokenField.text, settings.savingSharingToken)

    title: "Sharing"
    footer: "A podcast's package is shared with the sharing site from the podcast's Package menu; you review what is sent before it is published. The token comes from the site's administrator and is kept in your login keyring."

    function save() {
        if (section.canSave) section.settings.saveSharingToken(tokenField.text)
    }

    Connections {
        target: section.settings
        function onSharingTokenSaved(saved) {
            if (saved) tokenField.clear()
        }
    }

    LabelledRow {
        label: "Shared by"
        TextField {
            objectName: "submitterField"
            Layout.preferredWidth: 240
            placeholderText: "The name the directory shows"
            text: section.settings ? section.settings.submitter : ""
            Accessible.name: "Shared by"
            onTextEdited: section.settings.submitter = text
        }
    }
    LabelledRow {
        label: "Token"
        StatusLabel {
            visible: section.stored
            kind: "ok"
            message: "Saved"
        }
        TextField {
            id: tokenField
            objectName: "sharingTokenField"
            // Typed and not yet saved: Escape leaves the window open.
            readonly property bool unsavedEdit: text !== ""
            Layout.preferredWidth: 180
            echoMode: TextInput.Password
            placeholderText: section.settings ? section.settings.sharingTokenPlaceholder : ""
            Accessible.name: "Token"
            onAccepted: section.save()
        }
        Button {
            objectName: "sharingTokenSave"
            text: "Save"
            enabled: section.canSave
            onClicked: section.save()
        }
        Button {
            visible: section.stored
            text: "Remove"
            palette.buttonText: "#c62828"
            Accessible.name: "Remove the sharing token"
            onClicked: section.settings.removeSharingToken()
        }
    }
    StatusLabel {
        objectName: "sharingTokenError"
        Layout.fillWidth: true
        visible: section.settings !== null && section.settings.sharingTokenError !== ""
        message: section.settings ? section.settings.sharingTokenError : ""
    }
}
