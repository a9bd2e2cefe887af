import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A note led by a symbol, in the note's own colour.
RowLayout {
    id: note
    property string symbol
    property string text
    property color color: palette.windowText
    property int pixelSize: 13
    property int maximumLineCount: 100

    Layout.fillWidth: true
    spacing: 6

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        symbol: note.symbol
        size: 14
    }
    Label {
        Layout.fillWidth: true
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: note.maximumLineCount
        elide: Text.ElideRight
        color: note.color
        font.pixelSize: note.pixelSize
        Accessible.name: note.text
    }
}
