import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"
import "../../sheets"

// Adds a podcast from its feed or website address: look it up, see a
// preview, choose the options, add it.
Item {
    id: page
    required property QtObject appModel
    // Back to the shared podcasts; without it there is no back button.
    property bool hasBack: true
    readonly property alias form: form
    signal back()
    signal dismiss()

    implicitWidth: 560
    implicitHeight: 520
    // The address goes in first: typing starts there.
    Component.onCompleted: address.forceActiveFocus()

    AddFeedFormModel {
        id: form
        objectName: "addFeedFormModel"
        appModel: page.appModel
        onDismissRequested: page.dismiss()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: parent.width
                spacing: 16

                SettingsSection {
                    Layout.margins: 16
                    title: "Feed"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: address
                            objectName: "feedAddressField"
                            Layout.fillWidth: true
                            placeholderText: form.addressPrompt
                            text: form.urlText
                            enabled: !form.isBusy
                            Accessible.name: "Feed or website URL"
                            onTextEdited: form.urlText = text
                            onAccepted: form.lookUp()
                        }
                        Button {
                            objectName: "lookUpButton"
                            text: "Look Up"
                            enabled: form.lookUpEnabled
                            Accessible.name: text
                            onClicked: form.lookUp()
                        }
                    }
                    FeedPreviewRow {
                        objectName: "feedPreview"
                        visible: form.hasPreview
                        Layout.fillWidth: true
                        imageSource: form.previewImage
                        title: form.previewTitle
                        author: form.previewAuthor
                        episodes: form.previewEpisodes
                    }
                    StatusLabel {
                        objectName: "feedError"
                        Layout.fillWidth: true
                        visible: form.errorMessage !== ""
                        message: form.errorMessage
                    }
                }

                SettingsSection {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    title: "Options"
                    LabelledRow {
                        label: "Title"
                        TextField {
                            objectName: "titleField"
                            Layout.preferredWidth: 300
                            placeholderText: form.titlePrompt
                            text: form.title
                            Accessible.name: "Title"
                            onTextEdited: form.title = text
                        }
                    }
                    Switch {
                        text: "Private feed"
                        checked: form.isPrivateFeed
                        Accessible.name: text
                        onToggled: form.isPrivateFeed = checked
                    }
                    Caption {
                        text: "For Patreon-style feeds with a token in the URL. The feed URL is never exported or shared."
                    }
                    Switch {
                        text: "Keep audio files after transcribing"
                        checked: form.keepAudio
                        Accessible.name: text
                        onToggled: form.keepAudio = checked
                    }
                    Caption {
                        objectName: "keepAudioCaption"
                        text: form.keepAudioCaption
                    }
                    LabelledRow {
                        label: "Store in"
                        Label {
                            Layout.maximumWidth: 320
                            text: form.storeInPath
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            opacity: 0.7
                        }
                        Button {
                            text: "Choose…"
                            Accessible.name: text
                            onClicked: folderPanel.present(form.folderPanelStart, "")
                        }
                    }
                }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
            padding: 0
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Button {
                visible: page.hasBack
                text: "Shared Podcasts"
                icon.source: "image://symbol/chevron.left"
                enabled: !form.isBusy
                Accessible.name: text
                onClicked: page.back()
            }
            BusyIndicator {
                visible: form.isBusy
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Accessible.name: "Working"
            }
            Item { Layout.fillWidth: true }
            Button {
                text: "Cancel"
                Accessible.name: text
                onClicked: page.dismiss()
            }
            Button {
                objectName: "addPodcastButton"
                text: "Add Podcast"
                highlighted: true
                enabled: form.addEnabled
                Accessible.name: text
                onClicked: form.add()
            }
        }
    }

    // Return adds once a preview is there; Escape cancels.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: form.addEnabled && !address.activeFocus
        onActivated: form.add()
    }
    Shortcut {
        sequence: "Escape"
        onActivated: page.dismiss()
    }

    ParentFolderPanel {
        id: folderPanel
        objectName: "folderPanel"
        onChosen: location => form.chooseFolder(location)
    }
}
