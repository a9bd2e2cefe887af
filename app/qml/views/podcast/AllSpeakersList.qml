import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Inspector
import "../../components"

// Every named speaker of the podcast: rename (Return stores it), merge two
// names that are one person, forget one; how often and how long each was heard.
ScrollView {
    id: list
    property QtObject appModel: null
    property string podcastId: ""
    readonly property AllSpeakersModel model: speakersModel
    signal openWindowRequested(string identifier)

    contentWidth: availableWidth
    clip: true

    AllSpeakersModel {
        id: speakersModel
        appModel: list.appModel
        podcastId: list.podcastId
        onOpenWindowRequested: identifier => list.openWindowRequested(identifier)
    }

    ColumnLayout {
        width: list.availableWidth
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: "Go through the voices of every episode at once: name the ones that come back, and confirm the guesses."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                opacity: 0.7
            }
            Button {
                objectName: "reviewAcrossEpisodes"
                text: "Speakers Across Episodes…"
                onClicked: speakersModel.reviewAcrossEpisodes()
            }
        }

        Label {
            objectName: "speakersHeader"
            Layout.leftMargin: 16
            text: speakersModel.header
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "noSpeakers"
            visible: speakersModel.speakers.length === 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: "No named speakers yet. Find speakers in an episode, then click a speaker in the episode's Speakers tab to name them; the voice is remembered and the name spreads to every episode it matches."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            opacity: 0.7
        }

        Repeater {
            objectName: "speakerList"
            model: speakersModel.speakers
            delegate: RowLayout {
                id: row
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 10

                Rectangle {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 6
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "person.fill"
                        secondary: true
                    }
                }
                TextField {
                    objectName: "speakerName"
                    Layout.preferredWidth: 220
                    placeholderText: "Name"
                    text: row.modelData.name
                    Accessible.name: "Name"
                    onTextEdited: speakersModel.editName(row.modelData.id, text)
                    // Leaving the field keeps the edit without storing it.
                    onAccepted: speakersModel.commitName(row.modelData.id)
                }
                Label {
                    objectName: "speakerStats"
                    Layout.fillWidth: true
                    text: row.modelData.stats
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    opacity: 0.7
                }
                Button {
                    id: mergeButton
                    objectName: "mergeMenu"
                    visible: row.modelData.mergeTargets.length > 0
                    text: "Merge into…"
                    ToolTip.visible: hovered
                    ToolTip.text: "This name was really " + row.modelData.storedName + "'s other spelling: fold it into another speaker"
                    onClicked: mergeMenu.open()
                    Menu {
                        id: mergeMenu
                        y: mergeButton.height
                        Repeater {
                            model: row.modelData.mergeTargets
                            delegate: MenuItem {
                                required property var modelData
                                text: modelData.name
                                onTriggered: speakersModel.merge(row.modelData.id, modelData.id)
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "forget"
                    icon.source: "image://symbol/trash"
                    ToolTip.visible: hovered
                    ToolTip.text: "Forget this speaker; their episodes go back to “Speaker N”"
                    Accessible.name: "Forget " + row.modelData.storedName
                    onClicked: speakersModel.forget(row.modelData.id)
                }
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.margins: 16
            text: "Named voices, matched to every diarized episode. Rename here, merge two names that turned out to be one person, or forget one (their episodes go back to “Speaker N”). Confirm or correct a match in an episode's Speakers tab."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            opacity: 0.6
        }
    }
}
