import QtQuick
import QtQuick.Controls

// Marks where a view of a later part of the application goes.
Frame {
    id: placeholder
    property string label: ""
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Label {
        anchors.centerIn: parent
        text: placeholder.label
        textFormat: Text.PlainText
        opacity: 0.6
    }
}
