import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// How far the podcast's episodes have come, in the detailed form when it fits
// and the two-number form otherwise, with the incomplete-only checkbox below.
ColumnLayout {
    id: box
    required property QtObject view
    // The speaker review window, opened by the view.
    signal reviewRequested()
    spacing: 5

    readonly property bool wide: wideGrid.implicitWidth + 20 <= width

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: (box.wide ? wideGrid : narrowGrid).implicitHeight + 12
        implicitWidth: narrowGrid.implicitWidth + 20
        radius: 8
        color: Qt.rgba(incomplete.palette.text.r, incomplete.palette.text.g, incomplete.palette.text.b, 0.05)

        StatusGrid {
            id: wideGrid
            objectName: "statusWide"
            x: 10
            y: 6
            visible: box.wide
            secondary: incomplete.palette.placeholderText
            lines: box.view.statusWide
            onReviewRequested: box.reviewRequested()
        }
        StatusGrid {
            id: narrowGrid
            objectName: "statusNarrow"
            x: 10
            y: 6
            visible: !box.wide
            secondary: incomplete.palette.placeholderText
            lines: box.view.statusNarrow
            onReviewRequested: box.reviewRequested()
        }
    }

    CheckBox {
        id: incomplete
        objectName: "incompleteOnly"
        Layout.leftMargin: 10
        padding: 0
        font.pixelSize: 11
        text: "Show incomplete only" + box.view.incompleteSuffix
        checked: box.view.incompleteOnly
        onToggled: box.view.incompleteOnly = checked
        Accessible.name: "Show incomplete only"
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Leaves only the episodes that lack a transcript, their speakers, or an analysis, or whose analysis was made with an old prompt, in the lists. Audio is not counted: it may have been discarded on purpose."
    }
}
