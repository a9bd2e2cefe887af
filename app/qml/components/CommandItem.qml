import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu entry that shows its command's keys beside its title.
MenuItem {
    id: entry
    // The keys as a person reads them; by default the action's own shortcut.
    property string keys: action && typeof action.shortcut === "string" ? action.shortcut : ""
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 24
        Label {
            Layout.fillWidth: true
            text: entry.text
            textFormat: Text.PlainText
            color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
            opacity: entry.enabled ? 1.0 : 0.5
        }
        Label {
            objectName: "commandKeys"
            visible: entry.keys !== ""
            text: entry.keys
            textFormat: Text.PlainText
            color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
            opacity: entry.enabled ? 0.7 : 0.4
        }
    }
}
