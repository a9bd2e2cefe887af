import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Why Velmarin can't start, for someone who started it from the desktop's
// menu and would otherwise see nothing. Shown before any model exists.
ApplicationWindow {
    id: window
    property string message: ""

    title: "Velmarin Can't Start"
    width: 480
    // As tall as its text, but never taller than the screen: a long text scrolls.
    height: Math.min(content.implicitHeight + 40, Screen.desktopAvailableHeight - 80)
    // Shown once it was placed on the screen.
    visible: false

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: "Velmarin can't start"
            font.pixelSize: Qt.application.font.pixelSize + 4
            font.weight: Font.DemiBold
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 440
            Layout.preferredHeight: failureMessage.implicitHeight
            contentWidth: availableWidth
            Label {
                id: failureMessage
                objectName: "failureMessage"
                width: scroller.availableWidth
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: window.message
            }
        }
        Button {
            objectName: "quitButton"
            Layout.alignment: Qt.AlignRight
            text: "Quit"
            Accessible.name: "Quit"
            focus: true
            onClicked: window.close()
            Keys.onReturnPressed: window.close()
            Keys.onEscapePressed: window.close()
        }
    }
}
