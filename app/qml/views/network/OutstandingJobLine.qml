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
    // The title (in its middle), the computer and the time sent give way
    // before the line could widen its window and push the row's buttons out.
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            objectName: "jobTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: Math.min(380, implicitWidth)
            Layout.minimumWidth: Math.min(60, implicitWidth)
            text: line.job.title || ""
            textFormat: Text.PlainText
            font.weight: Font.Medium
            elide: Text.ElideMiddle
            maximumLineCount: 1
            opacity: 0.7
        }
        Label {
            objectName: "jobRemote"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            visible: (line.job.remote || "").length > 0
            text: line.job.remote || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            opacity: 0.7
        }
        Label { text: "\u00b7"; opacity: 0.7 }
        Label {
            objectName: "jobSent"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: line.job.sent || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            opacity: 0.7
        }
        Label {
            visible: (line.job.detail || "").length > 0
            text: "\u00b7"
            opacity: 0.7
        }
        // How far it got stays whole: its digits can't be cut cleanly.
        TabularText {
            objectName: "jobDetail"
            visible: (line.job.detail || "").length > 0
            text: line.job.detail || ""
            opacity: 0.7
        }
        // Takes what the pieces leave, so that they stay side by side.
        Item { Layout.fillWidth: true }
    }
    ProgressBar {
        Layout.fillWidth: true
        Layout.preferredHeight: 4
        indeterminate: !line.job.hasFraction
        value: line.job.hasFraction ? line.job.fraction : 0
    }
}
