import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The show notes (feed HTML made safe, or plain text) and the episode's links.
ScrollView {
    id: tab
    required property QtObject model
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tab.availableWidth
        spacing: 12

        Label {
            objectName: "notesText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            readonly property bool placeholder: tab.model.notes === ""
            text: placeholder ? "No show notes in the feed." : tab.model.notes
            // Rich text only after the model kept just simple markup and web links.
            textFormat: !placeholder && tab.model.notesAreRich ? Text.RichText : Text.PlainText
            wrapMode: Text.WordWrap
            opacity: placeholder ? 0.6 : 1.0
            onLinkActivated: link => tab.model.openLink(link)
            HoverHandler {
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
        ColumnLayout {
            objectName: "notesLinks"
            visible: tab.model.episodeLink !== "" || tab.model.enclosureLink !== ""
            Layout.leftMargin: 16
            spacing: 6
            Button {
                objectName: "episodePageLink"
                visible: tab.model.episodeLink !== ""
                flat: true
                text: "Episode page"
                icon.source: "image://symbol/safari"
                onClicked: tab.model.openLink(tab.model.episodeLink)
            }
            Button {
                objectName: "enclosureLink"
                visible: tab.model.enclosureLink !== ""
                flat: true
                text: "Audio file on the host"
                icon.source: "image://symbol/globe"
                onClicked: tab.model.openLink(tab.model.enclosureLink)
            }
        }
        Item { Layout.preferredHeight: 8 }
    }
}
