import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An explanation under a control: small, secondary, wrapped.
Label {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    font.pixelSize: 11
    opacity: 0.7
}
