import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The analysis: its standing and actions, the summary once analysed, then the
// values of each visible dimension as tags.
ScrollView {
    id: tab
    required property QtObject model
    contentWidth: availableWidth
    clip: true
    SystemPalette { id: systemPalette }

    ColumnLayout {
        width: tab.availableWidth
        spacing: 8

        StatusRow {
            objectName: "analysisStatus"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            status: tab.model.analysisTab
        }
        ActionBar {
            objectName: "analysisActions"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            buttons: tab.model.analysisTab.buttons || []
            onTriggered: action => tab.model.act("analysis", action)
        }

        ColumnLayout {
            objectName: "summarySection"
            visible: tab.model.analysisDone
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8
            StatusRow {
                objectName: "summaryStatus"
                Layout.fillWidth: true
                status: tab.model.summaryTab
            }
            ActionBar {
                objectName: "summaryActions"
                Layout.fillWidth: true
                buttons: tab.model.summaryTab.buttons || []
                onTriggered: action => tab.model.act("summary", action)
            }
            ColumnLayout {
                visible: tab.model.summaryText !== ""
                Layout.fillWidth: true
                spacing: 3
                Label {
                    text: "Summary"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    opacity: 0.6
                }
                TextEdit {
                    objectName: "summaryText"
                    Layout.fillWidth: true
                    text: tab.model.summaryText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: systemPalette.text
                }
            }
        }

        Repeater {
            objectName: "analysisRows"
            model: tab.model.analysisRows
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 3
                Label {
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    opacity: 0.6
                }
                ValueTags {
                    Layout.fillWidth: true
                    values: modelData.values
                    emptyText: "none"
                }
            }
        }
        Label {
            objectName: "truncationNote"
            visible: tab.model.truncationNote !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            text: tab.model.truncationNote
            textFormat: Text.PlainText
            font.pixelSize: 11
            opacity: 0.6
        }
        Item { Layout.preferredHeight: 8 }
    }
}
