import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Where the episode's audio stands, what can be done with it and the kept file's facts.
ScrollView {
    id: tab
    required property QtObject model
    contentWidth: availableWidth
    clip: true
    SystemPalette { id: systemPalette }

    ColumnLayout {
        width: tab.availableWidth
        spacing: 10

        StatusRow {
            objectName: "audioStatus"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            status: tab.model.audioTab
        }
        ActionBar {
            objectName: "audioActions"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            buttons: tab.model.audioTab.buttons || []
            onTriggered: action => tab.model.act("audio", action)
        }
        Repeater {
            model: tab.model.audioDetails
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 2
                Label {
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    opacity: 0.6
                }
                TextEdit {
                    Layout.fillWidth: true
                    visible: modelData.label !== "File"
                    text: modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: systemPalette.text
                }
                // The file's path on one line, cut in the middle so that the
                // file's own name stays; the whole path is the tooltip.
                Label {
                    objectName: "audioFilePath"
                    Layout.fillWidth: true
                    visible: modelData.label === "File"
                    text: modelData.value
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    ToolTip.text: modelData.value
                    ToolTip.visible: truncated && pathHover.hovered
                    ToolTip.delay: 500
                    HoverHandler { id: pathHover }
                }
            }
        }
        Button {
            visible: tab.model.enclosureLink !== ""
            Layout.leftMargin: 16
            flat: true
            text: "Audio file on the host"
            icon.source: "image://symbol/globe"
            onClicked: tab.model.openLink(tab.model.enclosureLink)
        }
        Item { Layout.preferredHeight: 8 }
    }
}
