import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// A modal sheet whose content comes with a later part of the application.
Popup {
    id: sheet
    property string label: ""
    property bool shown: false
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: 240
    modal: true
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    ColumnLayout {
        anchors.fill: parent
        Placeholder {
            Layout.fillWidth: true
            Layout.fillHeight: true
            label: sheet.label
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "Close"
            Accessible.name: text
            onClicked: sheet.close()
        }
    }
}
