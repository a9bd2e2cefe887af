import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Who speaks in the episode: the speaker finding's status and actions, then
// one row per voice, longest speaking time first; a row names its voice.
ScrollView {
    id: tab
    required property QtObject model
    signal identifyRequested(string localSpeakerID)
    readonly property InspectorColors colors: InspectorColors {}
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tab.availableWidth
        spacing: 8

        StatusRow {
            objectName: "speakersStatus"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            status: tab.model.speakersTab
        }
        ActionBar {
            objectName: "speakersActions"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            buttons: tab.model.speakersTab.buttons || []
            onTriggered: action => tab.model.act("speakers", action)
        }
        Repeater {
            objectName: "speakerRows"
            model: tab.model.speakerRows
            delegate: ItemDelegate {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                ToolTip.visible: hovered
                ToolTip.text: modelData.help
                Accessible.name: modelData.name
                onClicked: tab.identifyRequested(modelData.speaker)
                contentItem: RowLayout {
                    spacing: 8
                    Rectangle {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        radius: 5
                        color: tab.colors.speaker(modelData.colorIndex)
                    }
                    ColumnLayout {
                        spacing: 2
                        RowLayout {
                            spacing: 4
                            Label {
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.weight: Font.Medium
                            }
                            Label {
                                visible: modelData.confirmed
                                text: "\u2714"
                                color: "#2e8b3e"
                                font.pixelSize: 10
                            }
                        }
                        Label {
                            text: modelData.detail
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            opacity: 0.6
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        text: "\u203A"
                        opacity: 0.4
                    }
                }
            }
        }
        Label {
            visible: tab.model.diarizationLoaded
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: "Click a speaker to name them in the Identify Speakers window; the voice is remembered for other episodes."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            opacity: 0.6
        }
        Item { Layout.preferredHeight: 8 }
    }
}
