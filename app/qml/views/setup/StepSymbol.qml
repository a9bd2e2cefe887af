import QtQuick

// A step's symbol: a filled circle with a check once done, else its number in a ring.
Rectangle {
    id: symbolItem
    // "checkmark.circle.fill" or "{number}.circle"
    property string symbol: ""
    property color tint: "gray"
    readonly property bool filled: symbol.endsWith(".fill")

    implicitWidth: 16
    implicitHeight: 16
    radius: 8
    color: filled ? tint : "transparent"
    border.width: filled ? 0 : 1.5
    border.color: tint

    Text {
        anchors.centerIn: parent
        text: symbolItem.filled ? "\u2713" : symbolItem.symbol.split(".")[0]
        textFormat: Text.PlainText
        color: symbolItem.filled ? "white" : symbolItem.tint
        font.pixelSize: 10
        font.bold: true
    }
}
