import QtQuick
import QtQuick.Controls

// The mark of one job kind for one episode; its label is the tooltip and the
// accessible name, whatever the kind.
Item {
    id: dot
    // "none", "queued", "active", "away", "partial", "done", "other", "stale", "failed"
    property string kind: "none"
    property string label: ""
    property string symbol: ""
    // On a selected row: the marks sit on a light disc, or the faint and the
    // blue ones vanish into the highlight.
    property bool onSelection: false
    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Indicator
    Accessible.name: label
    ToolTip.text: label
    ToolTip.visible: label.length > 0 && hover.hovered
    ToolTip.delay: 600

    HoverHandler { id: hover }

    Rectangle {
        objectName: "selectionDisc"
        anchors.centerIn: parent
        visible: dot.onSelection
        width: 18
        height: 18
        radius: 9
        color: "white"
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: dot.kind === "active"
        running: visible
        width: 16
        height: 16
        padding: 0
    }
    RemoteSpinner {
        anchors.centerIn: parent
        visible: dot.kind === "away"
    }
    readonly property color tint: kind === "done" ? "#2e8b3e" : kind === "other" ? "#1e64c8"
                                  : kind === "stale" ? "#e08000" : kind === "failed" ? "#c62828" : "transparent"
    readonly property bool tinted: tint.a > 0

    SymbolIcon {
        anchors.centerIn: parent
        visible: !dot.tinted && dot.kind !== "active" && dot.kind !== "away"
        symbol: dot.symbol
        size: 14
        opacity: dot.kind === "none" ? (dot.onSelection ? 0.45 : 0.3) : 0.6
    }
    // Done, other, stale and failed are filled marks in their colour; done
    // and other differ only in colour.
    Rectangle {
        anchors.centerIn: parent
        visible: dot.tinted
        width: 14
        height: 14
        radius: 7
        color: dot.tint
        Text {
            anchors.centerIn: parent
            text: dot.kind === "failed" ? "!" : dot.kind === "stale" ? "\u21BB" : "\u2713"
            color: "white"
            font.pixelSize: 10
            font.bold: true
        }
    }
}
