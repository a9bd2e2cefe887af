import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A status in a row: a failure in red, a warning in orange, a done thing in green.
Label {
    id: status
    // "failure", "warning" or "ok"
    property string kind: "failure"
    property string message

    text: (kind === "ok" ? "\u2714 " : "\u26A0 ") + message
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    color: kind === "ok" ? "#2e8b3e" : kind === "warning" ? "#c26a00" : "#c62828"
    Accessible.name: message
}
