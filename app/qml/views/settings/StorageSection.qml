import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../sheets"

// The folder new podcasts go into.
SettingsSection {
    id: section
    property QtObject appModel: null
    readonly property QtObject settings: appModel ? appModel.settings : null

    title: "Storage"

    LabelledRow {
        label: "Default podcast folder"
        Label {
            objectName: "podcastsFolder"
            Layout.maximumWidth: 200
            text: section.settings ? section.settings.podcastsFolder : ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            opacity: 0.7
            ToolTip.visible: folderHover.hovered
            ToolTip.text: text
            HoverHandler { id: folderHover }
        }
        Button {
            objectName: "chooseFolder"
            text: "Choose…"
            enabled: section.settings !== null && section.settings.canChoosePodcastsFolder
            ToolTip.visible: hovered
            ToolTip.text: section.settings ? section.settings.choosePodcastsFolderHelp : ""
            onClicked: folderDialog.present(section.settings ? section.settings.podcastsFolderUrl : "", "")
        }
        Button {
            text: "Reveal"
            Accessible.name: "Reveal the podcast folder"
            onClicked: section.settings.revealPodcastsFolder()
        }
        Button {
            objectName: "resetFolder"
            visible: section.settings !== null && section.settings.podcastsFolderChosen
            text: "Reset"
            ToolTip.visible: hovered
            ToolTip.text: "Go back to Velmarin's own data folder"
            onClicked: section.settings.resetPodcastsFolder()
        }
    }
    StatusLabel {
        objectName: "folderMissing"
        Layout.fillWidth: true
        visible: section.settings !== null && section.settings.podcastsFolderMissing
        kind: "warning"
        font.pixelSize: 11
        message: "This folder is not there now. If it is on an external disk, connect the disk before adding a podcast."
    }
    Caption {
        text: "New podcasts go here, each in its own subfolder with its database, audio, transcripts, and analysis. You can still pick another folder when adding one. The podcasts you already have stay where they are."
    }

    ParentFolderPanel {
        id: folderDialog
        objectName: "folderPanel"
        onChosen: location => section.settings.choosePodcastsFolder(location)
    }
}
