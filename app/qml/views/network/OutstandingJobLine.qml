import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// One job away on another computer: what it is, where, since when, and how far.
ColumnLayout {
    id: line
    // title, remote, sent, detail, hasFraction, fraction.
    property var job: ({})
    spacing: 3

    Item { Layout.preferredHeight: 2 }
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            Layout.maximumWidth: 380
            text: line.job.title || ""
            textFormat: Text.PlainText
            font.weight: Font.Medium
            elide: Text.ElideMiddle
            maximumLineCount: 1
            opacity: 0.7
        }
        Label {
            visible: (line.job.remote || "").length > 0
            text: line.job.remote || ""
            textFormat: Text.PlainText
            opacity: 0.7
        }
        Label { text: "\u00b7"; opacity: 0.7 }
        Label { text: line.job.sent || ""; textFormat: Text.PlainText; opacity: 0.7 }
        Label {
            visible: (line.job.detail || "").length > 0
            text: "\u00b7"
            opacity: 0.7
        }
        TabularText {
            visible: (line.job.detail || "").length > 0
            text: line.job.detail || ""
            opacity: 0.7
        }
    }
    ProgressBar {
        Layout.fillWidth: true
        Layout.preferredHeight: 4
        indeterminate: !line.job.hasFraction
        value: line.job.hasFraction ? line.job.fraction : 0
    }
}
