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
        delegate: RowLayout {
            required property string modelData
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon { symbol: "arrow.uturn.backward"; size: 12 }
            Label {
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: "darkorange"
            }
        }
    }
}
