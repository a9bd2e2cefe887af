import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The user's own sites: listed, removed, and added once the site answered
// a greeting with the typed token.
SettingsSection {
    id: section
    property QtObject settings: null
    readonly property bool adding: settings !== null && settings.addingSite

    title: "Sites"
    footer: "A site of your own that shows what Velmarin made of a podcast, such as a fan site, and takes packages with a token it gave you. A podcast is published to it from the podcast's Package menu, and can be kept up to date there after each batch of work. What goes is the analyses, the transcripts, and who is speaking when, by name; never the voices, and never a prompt of your own."

    Connections {
        target: section.settings
        function onSiteAdded() {
            nameField.clear()
            addressField.clear()
            tokenField.clear()
        }
    }

    Repeater {
        model: section.settings ? section.settings.sites : null
        delegate: RowLayout {
            required property string targetId
            required property string name
            required property string site
            required property bool hasToken
            required property bool removable
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    text: name
                    textFormat: Text.PlainText
                }
                Caption {
                    text: site
                }
            }
            StatusLabel {
                visible: !hasToken
                kind: "warning"
                message: "No token"
            }
            Button {
                text: "Remove"
                enabled: removable
                palette.buttonText: "#c62828"
                Accessible.name: "Remove " + name
                onClicked: section.settings.removeSite(targetId)
            }
        }
    }
    LabelledRow {
        label: "Address"
        TextField {
            id: addressField
            objectName: "siteAddress"
            // Typed and not yet saved: Escape leaves the window open.
            readonly property bool unsavedEdit: text !== ""
            Layout.preferredWidth: 280
            placeholderText: "https://fans.example.org"
            Accessible.name: "Address"
        }
    }
    LabelledRow {
        label: "Name"
        TextField {
            id: nameField
            objectName: "siteName"
            readonly property bool unsavedEdit: text !== ""
            Layout.preferredWidth: 280
            placeholderText: "The site's own name, when left empty"
            Accessible.name: "Name"
        }
    }
    LabelledRow {
        label: "Token"
        TextField {
            id: tokenField
            objectName: "siteToken"
            readonly property bool unsavedEdit: text !== ""
            Layout.preferredWidth: 200
            echoMode: TextInput.Password
            placeholderText: "The token the site gave you"
            Accessible.name: "Token"
        }
        BusyIndicator {
            visible: section.adding
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Button {
            objectName: "addSite"
            text: "Add Site"
            enabled: section.settings !== null && !section.adding
                     && section.settings.canAddSite(addressField.text, tokenField.text)
            onClicked: section.settings.addSite(nameField.text, addressField.text, tokenField.text)
        }
    }
    StatusLabel {
        objectName: "siteProblem"
        Layout.fillWidth: true
        visible: section.settings !== null && section.settings.siteProblem !== ""
        message: section.settings ? section.settings.siteProblem : ""
    }
}
