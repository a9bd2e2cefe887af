import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A centred notice with a symbol, a title and a description, and room for buttons.
ColumnLayout {
    id: notice
    property string title: ""
    property string symbol: ""
    property string description: ""
    default property alias actions: buttons.data
    spacing: 8

    SymbolIcon {
        Layout.alignment: Qt.AlignHCenter
        symbol: notice.symbol
        size: 40
        secondary: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: notice.title
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 320
        text: notice.description
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        opacity: 0.7
    }
    RowLayout {
        id: buttons
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
    }
}
