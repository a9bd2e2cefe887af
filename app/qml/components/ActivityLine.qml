import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One further job of a pipeline row: here or on another computer.
RowLayout {
    id: line
    property var job: ({})
    spacing: 4
    SymbolIcon { symbol: line.job.symbol || ""; secondary: true }
    Label { text: line.job.place || ""; textFormat: Text.PlainText; opacity: 0.5 }
    Label {
        Layout.maximumWidth: 420
        text: line.job.job || ""
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        opacity: 0.7
    }
    TabularText {
        visible: (line.job.detail || "").length > 0
        text: "· " + (line.job.detail || "")
        opacity: 0.7
    }
}
