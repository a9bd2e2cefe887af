import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"
import "../adding"

// A podcast's Feed tab: its record, its title and two switches, a feed for a
// podcast made from a package, its folder, and removal.
ScrollView {
    id: tab
    required property QtObject appModel
    required property string podcastId
    readonly property alias model: feedTab

    contentWidth: availableWidth

    FeedTabModel {
        id: feedTab
        objectName: "feedTabModel"
        appModel: tab.appModel
        podcastId: tab.podcastId
    }

    Component.onCompleted: feedTab.shown()
    // Leaving the tab commits an edited title, as Return does.
    Component.onDestruction: feedTab.commitTitle()
    onVisibleChanged: visible ? feedTab.shown() : feedTab.commitTitle()

    ColumnLayout {
        width: tab.availableWidth
        visible: feedTab.hasRecord
        enabled: !feedTab.removing
        spacing: 16

        SettingsSection {
            objectName: "noFeedSection"
            Layout.margins: 16
            Layout.bottomMargin: 0
            visible: !feedTab.hasFeed
            title: "Feed"
            footer: "The feed's episodes take the place of the package's where they are the same episode, keeping their transcripts and analyses; episodes the package did not have are added."
            StatusLabel {
                Layout.fillWidth: true
                kind: "warning"
                message: "This podcast has no feed yet. It was made from a package, so it has the package's episodes, transcripts, and analyses, but nothing to play and nothing to refresh. Add the show's feed (or its website) to play episodes, download new ones, and keep up with the show."
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    Layout.fillWidth: true
                    placeholderText: "https://example.com/feed.xml"
                    text: feedTab.feedText
                    enabled: !feedTab.feedBusy
                    Accessible.name: "Feed or website URL"
                    onTextEdited: feedTab.feedText = text
                    onAccepted: feedTab.lookUpFeed()
                }
                Button {
                    text: "Look Up"
                    enabled: feedTab.lookUpEnabled
                    Accessible.name: text
                    onClicked: feedTab.lookUpFeed()
                }
            }
            FeedPreviewRow {
                Layout.fillWidth: true
                visible: feedTab.hasFeedPreview
                imageSource: feedTab.previewImage
                title: feedTab.previewTitle
                author: feedTab.previewAuthor
                episodes: feedTab.previewEpisodes
            }
            RowLayout {
                Layout.fillWidth: true
                visible: feedTab.hasFeedPreview
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    visible: feedTab.feedBusy
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    Accessible.name: "Attaching"
                }
                Button {
                    text: "Use This Feed"
                    highlighted: true
                    enabled: !feedTab.feedBusy
                    Accessible.name: text
                    onClicked: feedTab.useFeed()
                }
            }
            StatusLabel {
                Layout.fillWidth: true
                visible: feedTab.feedError !== ""
                message: feedTab.feedError
            }
        }

        SettingsSection {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: feedTab.hasFeed ? 16 : 0
            title: "Podcast"
            LabelledRow {
                label: "Title"
                TextField {
                    objectName: "feedTabTitle"
                    Layout.preferredWidth: 360
                    text: feedTab.title
                    Accessible.name: "Title"
                    onTextEdited: feedTab.title = text
                    onAccepted: feedTab.commitTitle()
                }
            }
            LabelledRow {
                label: "Author"
                visible: feedTab.author !== ""
                Label {
                    text: feedTab.author
                    textFormat: Text.PlainText
                }
            }
            LabelledRow {
                label: "Website"
                visible: feedTab.homepage !== ""
                Label {
                    Layout.maximumWidth: 420
                    text: feedTab.homepage
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: palette.link
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: feedTab.openLink("website")
                    }
                }
            }
            LabelledRow {
                label: "Feed"
                Label {
                    objectName: "feedRow"
                    Layout.maximumWidth: 420
                    text: feedTab.feedRowText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: feedTab.feedRowKind === "none" ? "#c26a00"
                         : feedTab.feedRowKind === "link" ? palette.link : palette.text
                    opacity: feedTab.feedRowKind === "private" ? 0.7 : 1
                    MouseArea {
                        anchors.fill: parent
                        enabled: feedTab.feedRowKind === "link"
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: feedTab.openLink("feed")
                    }
                }
            }
            LabelledRow {
                label: "Episodes"
                Label {
                    text: feedTab.episodeCount
                    textFormat: Text.PlainText
                }
                Label {
                    visible: text !== ""
                    text: feedTab.refreshedText
                    textFormat: Text.PlainText
                    opacity: 0.7
                }
            }
            Label {
                Layout.fillWidth: true
                visible: feedTab.summary !== ""
                text: feedTab.summary
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                opacity: 0.7
            }
        }

        SettingsSection {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            title: "Options"
            Switch {
                text: "Private feed"
                checked: feedTab.isPrivateFeed
                Accessible.name: text
                onToggled: feedTab.setPrivateFeed(checked)
            }
            Caption { text: "Never exported or shared; for Patreon-style feeds with a token in the URL." }
            Switch {
                text: "Keep audio files after transcribing"
                checked: feedTab.keepAudio
                Accessible.name: text
                onToggled: feedTab.setKeepAudio(checked)
            }
            Caption { text: feedTab.keepAudioCaption }
        }

        SettingsSection {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            title: "Storage"
            LabelledRow {
                label: "Folder"
                TextEdit {
                    objectName: "folderPath"
                    Layout.maximumWidth: 420
                    text: feedTab.folderPath
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    color: palette.text
                    opacity: 0.7
                }
                Button {
                    text: "Reveal"
                    Accessible.name: text
                    onClicked: feedTab.reveal()
                }
            }
        }

        SettingsSection {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            footer: "Removing puts the podcast's folder (its database, audio, transcripts, and analyses) in the Trash, where it can be put back."
            Button {
                objectName: "removePodcastButton"
                text: feedTab.removing ? "Removing…" : "Remove Podcast…"
                palette.buttonText: "#c62828"
                font.weight: Font.Medium
                Accessible.name: text
                onClicked: removal.open()
            }
        }
    }

    Dialog {
        id: removal
        objectName: "removalDialog"
        anchors.centerIn: parent
        width: 460
        modal: true
        focus: true
        title: "Remove \u201C" + feedTab.entryTitle + "\u201D?"
        // The keys start on Cancel; Tab goes to the other answers and Return
        // presses the one that has them.
        onOpened: removalCancel.forceActiveFocus(Qt.TabFocusReason)
        DefaultButtonKey {
            button: removalCancel
        }
        Label {
            width: removal.availableWidth
            text: "The folder holds the database, audio, transcripts, and analysis for this podcast. In the Trash it can be put back; removed from the library only, it stays where it is."
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button {
                objectName: "removalTrash"
                text: "Move Folder to Trash"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    removal.close();
                    feedTab.remove(true);
                }
            }
            Button {
                objectName: "removalLibraryOnly"
                text: "Remove from Library Only"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: {
                    removal.close();
                    feedTab.remove(false);
                }
            }
            Button {
                id: removalCancel
                objectName: "removalCancel"
                text: "Cancel"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: removal.close()
            }
        }
    }
}
