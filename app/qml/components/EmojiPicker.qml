pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velmarin.Views

// A small palette of emoji for fields that take one, in place of a system
// character viewer.
Popup {
    id: picker
    signal picked(string emoji)
    padding: 6
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Opened beside its button: pushed inside the window near an edge.
    onAboutToShow: ScreenEdges.keepInside(picker)

    Grid {
        columns: 8
        spacing: 2
        Repeater {
            model: ["✅", "❌", "✔️", "✖️", "⭐", "🌟", "👍", "👎", "😀", "😂", "😢", "😡", "😱", "🤔", "😴", "🥳",
                    "❤️", "💔", "🔥", "💧", "🎉", "🎬", "🎵", "📚", "🍿", "🍺", "☕", "🏆", "💰", "⚠️", "❓", "❗",
                    "🟢", "🟡", "🔴", "🔵", "⚪", "⚫", "🟣", "🟠"]
            delegate: ToolButton {
                required property string modelData
                text: modelData
                font.pixelSize: 18
                implicitWidth: 34
                implicitHeight: 34
                Accessible.name: modelData
                onClicked: {
                    picker.close();
                    picker.picked(modelData);
                }
            }
        }
    }
}
