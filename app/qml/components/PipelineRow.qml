import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views

// One pipeline of the activity bar: progress while it runs, the outcome once
// it stopped, and the failed jobs in a popover.
RowLayout {
    id: pipelineRow
    property var row: ({})
    property QtObject activity: null
    readonly property bool running: row.running === true
    spacing: 12

    Item { Layout.leftMargin: 14; implicitWidth: 0 }
    SymbolIcon {
        Layout.preferredWidth: 20
        symbol: pipelineRow.row.symbol || ""
        secondary: !pipelineRow.running
    }

    ColumnLayout {
        visible: pipelineRow.running
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 3

        RowLayout {
            spacing: 4
            Label { text: pipelineRow.row.counts || ""; textFormat: Text.PlainText; font.weight: Font.Medium }
            Label { visible: pipelineRow.row.starting === true; text: "· starting…"; textFormat: Text.PlainText; opacity: 0.7 }
            Label { visible: (pipelineRow.row.current || "").length > 0; text: "·"; opacity: 0.7 }
            Label { visible: pipelineRow.row.here === true; text: "here:"; opacity: 0.5 }
            Label {
                visible: (pipelineRow.row.current || "").length > 0
                Layout.maximumWidth: 480
                text: pipelineRow.row.current || ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                opacity: 0.7
            }
            TabularText {
                visible: (pipelineRow.row.detail || "").length > 0
                text: "· " + (pipelineRow.row.detail || "")
                opacity: 0.7
            }
            TabularText {
                visible: (pipelineRow.row.session || "").length > 0
                text: "· " + (pipelineRow.row.session || "")
                opacity: 0.7
            }
        }
        Repeater {
            model: pipelineRow.row.lines || []
            delegate: ActivityLine {
                required property var modelData
                job: modelData
            }
        }
        Label {
            visible: (pipelineRow.row.note || "").length > 0
            text: pipelineRow.row.note || ""
            textFormat: Text.PlainText
            color: "darkorange"
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 1
            value: pipelineRow.row.progress || 0
            Accessible.name: (pipelineRow.row.counts || "") + " progress"
        }
    }

    Label {
        visible: !pipelineRow.running
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        text: pipelineRow.row.summary || ""
        textFormat: Text.PlainText
        opacity: 0.7
    }

    Button {
        id: failuresButton
        visible: (pipelineRow.row.failuresLabel || "").length > 0
        flat: true
        text: pipelineRow.row.failuresLabel || ""
        icon.source: "image://symbol/exclamationmark.triangle"
        icon.color: "red"
        palette.buttonText: "red"
        Accessible.name: text
        onClicked: failures.open()

        Popup {
            id: failures
            objectName: "failedJobs"
            y: -height
            // Beside the window's right edge it is pushed in, not cut off.
            onAboutToShow: ScreenEdges.keepInside(failures)
            width: 420
            height: pipelineRow.row.failuresHeight || 0
            padding: 0
            ListView {
                anchors.fill: parent
                clip: true
                model: pipelineRow.row.failures || []
                ScrollBar.vertical: ScrollBar {}
                delegate: ColumnLayout {
                    required property var modelData
                    width: ListView.view.width
                    spacing: 2
                    Label {
                        Layout.topMargin: 2
                        Layout.leftMargin: 8
                        text: modelData.job
                        textFormat: Text.PlainText
                        font.weight: Font.Medium
                    }
                    Label {
                        Layout.bottomMargin: 2
                        Layout.leftMargin: 8
                        Layout.fillWidth: true
                        text: modelData.message
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        opacity: 0.7
                    }
                }
            }
        }
    }

    Button {
        visible: pipelineRow.running
        Layout.rightMargin: 14
        text: "Stop"
        icon.source: "image://symbol/stop.fill"
        palette.button: "#c0392b"
        palette.buttonText: "white"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: "Cancel the running job and clear the queue"
        onClicked: pipelineRow.activity.stopPipeline(pipelineRow.row.kind)
    }
    ToolButton {
        visible: !pipelineRow.running
        Layout.rightMargin: 14
        icon.source: "image://symbol/xmark.circle.fill"
        Accessible.name: "Dismiss"
        ToolTip.visible: hovered
        ToolTip.text: "Dismiss"
        onClicked: pipelineRow.activity.clearSummary(pipelineRow.row.kind)
    }
}
