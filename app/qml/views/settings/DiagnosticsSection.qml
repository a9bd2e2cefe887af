import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The versions of the application and of whisper.cpp, and its back ends.
SettingsSection {
    id: section
    property QtObject settings: null

    title: "Diagnostics"

    LabelledRow {
        label: "Velmarin"
        Label { text: section.settings ? section.settings.appVersion : "" }
    }
    LabelledRow {
        label: "whisper.cpp"
        Label {
            text: section.settings ? section.settings.whisperVersion : ""
            textFormat: Text.PlainText
        }
    }
    LabelledRow {
        label: "Backends"
        TextEdit {
            Layout.preferredWidth: 420
            Layout.maximumWidth: 420
            readOnly: true
            selectByMouse: true
            // Between the "NAME = 1" pairs, never inside a word.
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 11
            opacity: 0.7
            text: section.settings ? section.settings.whisperSystemInfo : ""
        }
    }
}
