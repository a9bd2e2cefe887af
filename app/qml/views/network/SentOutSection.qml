import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The jobs away on other computers now, and the pipelines' recent notes
// about work that came back.
SettingsSection {
    id: section
    property QtObject network: null

    title: "Sent out"
    footer: "Each remote runs one job at a time while this computer keeps working too. A job that is lost (the remote stopped answering, forgot it, declined it, or ran past its limit) goes back to the front of the queue and runs elsewhere or here. Stop in the Activity bar cancels the jobs on the other computers too."

    Label {
        objectName: "sentOutEmptyLine"
        Layout.fillWidth: true
        visible: text.length > 0
        text: section.network ? section.network.sentOutEmptyText : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        opacity: 0.7
    }
    Repeater {
        model: section.network ? section.network.jobs : []
        delegate: OutstandingJobLine {
            required property var modelData
            Layout.fillWidth: true
            job: modelData
        }
    }
    Repeater {
        model: section.network ? section.network.notes : []
        // Placed by hand: beside a text that wraps, a row layout centred the mark
        // on heights it had before the text took its width, below the note's line.
        delegate: Item {
            required property string modelData
            objectName: "sentOutNote"
            Layout.fillWidth: true
            implicitHeight: noteText.implicitHeight
            FontMetrics { id: noteMetrics; font: noteText.font }
            // On the note's first line, however many lines it wraps to.
            SymbolIcon {
                objectName: "sentOutNoteIcon"
                symbol: "arrow.uturn.backward"
                size: 12
                y: noteText.topPadding + Math.round((noteMetrics.height - height) / 2)
            }
            Label {
                id: noteText
                x: 12 + 6
                width: parent.width - x
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: "darkorange"
            }
        }
    }
}
