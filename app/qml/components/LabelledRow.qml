import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label on the leading side and its controls on the trailing side.
RowLayout {
    id: row
    property string label
    default property alias content: trailing.data

    Layout.fillWidth: true
    spacing: 8

    Label {
        text: row.label
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignVCenter
    }
    Item { Layout.fillWidth: true }
    RowLayout {
        id: trailing
        spacing: 8
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
    }
}
