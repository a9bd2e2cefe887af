import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velmarin.Views
import Velmarin.Inspector
import "../../components"

// Every named speaker of the podcast: rename (Return stores it), merge two
// names that are one person, forget one, give one a picture (the square, the
// picture menu or a file dropped on the row); how often and how long each was heard.
ScrollView {
    id: list
    property QtObject appModel: null
    property string podcastId: ""
    readonly property AllSpeakersModel model: speakersModel
    signal openWindowRequested(string identifier)

    // Opens the file dialog for one speaker's picture.
    function chooseImage(speaker, name) {
        imagePanel.speaker = speaker;
        imagePanel.title = "Speaker Image: Choose an image for " + name + ". Velmarin keeps a copy in the podcast's folder.";
        imagePanel.open();
    }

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
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: rowLine.implicitHeight

                // A file dropped anywhere on the row becomes the picture.
                DropArea {
                    objectName: "imageDrop"
                    anchors.fill: parent
                    onDropped: drop => {
                        if (speakersModel.dropImage(row.modelData.id, drop.urls))
                            drop.accept(Qt.CopyAction);
                    }
                }

                RowLayout {
                    id: rowLine
                    anchors.fill: parent
                    spacing: 10

                    AbstractButton {
                        objectName: "imageButton"
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        ToolTip.visible: hovered
                        ToolTip.text: "Choose an image for " + row.modelData.storedName + "; the player shows it while they speak"
                        Accessible.name: "Choose an image for " + row.modelData.storedName
                        onClicked: list.chooseImage(row.modelData.id, row.modelData.storedName)
                        contentItem: Item {}
                        background: Rectangle {
                            color: "transparent"
                            CachedImage {
                                objectName: "speakerPicture"
                                anchors.fill: parent
                                source: row.modelData.picture
                                pixelSize: 96
                                placeholder: Rectangle {
                                    radius: 6
                                    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                                    SymbolIcon {
                                        anchors.centerIn: parent
                                        symbol: "person.fill"
                                        secondary: true
                                    }
                                }
                            }
                        }
                    }
                    TextField {
                        objectName: "speakerName"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 220
                        Layout.maximumWidth: 220
                        Layout.minimumWidth: 120
                        placeholderText: "Name"
                        text: row.modelData.name
                        Accessible.name: "Name"
                        onTextEdited: speakersModel.editName(row.modelData.id, text)
                        // Leaving the field keeps the edit without storing it.
                        onAccepted: speakersModel.commitName(row.modelData.id)
                    }
                    // Where the row is short of room the counts wrap, whole,
                    // rather than push the buttons after them out of the list.
                    Label {
                        objectName: "speakerStats"
                        Layout.fillWidth: true
                        Layout.minimumWidth: Math.min(implicitWidth, 90)
                        text: row.modelData.stats
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        opacity: 0.7
                    }
                    ToolButton {
                        id: pictureButton
                        objectName: "pictureMenu"
                        icon.source: "image://symbol/photo"
                        ToolTip.visible: hovered
                        ToolTip.text: "The image the player shows while " + row.modelData.storedName + " speaks; without one it shows the name on their color"
                        Accessible.name: "Image of " + row.modelData.storedName
                        onClicked: pictureMenu.open()
                        Menu {
                            id: pictureMenu
                            onAboutToShow: ScreenEdges.keepInside(pictureMenu)
                            y: pictureButton.height
                            MenuItem {
                                text: "Choose Image…"
                                onTriggered: list.chooseImage(row.modelData.id, row.modelData.storedName)
                            }
                            MenuItem {
                                objectName: "removeImage"
                                text: "Remove Image"
                                enabled: row.modelData.picture !== ""
                                onTriggered: speakersModel.removeImage(row.modelData.id)
                            }
                        }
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
                            onAboutToShow: ScreenEdges.keepInside(mergeMenu)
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
        }

        Label {
            Layout.fillWidth: true
            Layout.margins: 16
            text: "Named voices, matched to every diarized episode. Rename here, merge two names that turned out to be one person, or forget one (their episodes go back to “Speaker N”). Confirm or correct a match in an episode's Speakers tab. Give a speaker an image (click the square, or drop a file on the row) and the player shows it while they speak; images stay on this computer and are not part of a package."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            opacity: 0.6
        }
    }

    FileDialog {
        id: imagePanel
        objectName: "imagePanel"
        property string speaker: ""
        fileMode: FileDialog.OpenFile
        acceptLabel: "Choose"
        nameFilters: ["Images (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)"]
        onAccepted: speakersModel.chooseImage(speaker, selectedFile)
    }
}

