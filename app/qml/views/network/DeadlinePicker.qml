import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// How long a job of one kind may take on another computer before it is given
// up and queued again; stored where the dispatcher reads it.
RowLayout {
    id: picker
    // kind, label, seconds and help of one job kind.
    property var entry: ({})
    property QtObject network: null
    spacing: 4

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: entry.help || ""

    Label { text: picker.entry.label || ""; opacity: 0.7 }
    ComboBox {
        objectName: "deadline-" + (picker.entry.kind || "")
        model: picker.network ? picker.network.deadlineChoices : []
        textRole: "label"
        valueRole: "seconds"
        implicitContentWidthPolicy: ComboBox.WidestText
        Accessible.name: picker.entry.label || ""
        // A stored value that is none of the choices selects nothing.
        currentIndex: count > 0 ? indexOfValue(picker.entry.seconds) : -1
        onActivated: picker.network.setDeadline(picker.entry.kind, currentValue)
    }
}
