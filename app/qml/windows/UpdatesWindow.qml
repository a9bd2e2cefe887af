import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What the last update check found, with a link to a newer version. The
// window never installs anything: that is the package manager's job.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null
    readonly property QtObject updates: appModel ? appModel.updates : null
    readonly property string state: updates ? updates.state : "idle"

    title: "Software Updates"
    width: 480
    height: 240
    minimumWidth: 420
    minimumHeight: 220

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: "Software Updates"
            font.pixelSize: Qt.application.font.pixelSize + 4
            font.weight: Font.DemiBold
        }

        RowLayout {
            spacing: 10
            BusyIndicator {
                visible: window.state === "checking"
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            Label {
                objectName: "updatesMessage"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: window.state === "failed" ? "#c62828" : window.palette.windowText
                text: !window.updates || !window.updates.enabled ? "This build of Velmarin does not look for updates."
                    : window.state === "idle" ? "Velmarin " + window.updates.currentVersion + " is installed."
                    : window.updates.message
            }
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: Qt.application.font.pixelSize - 2
            color: window.palette.placeholderText
            text: "Velmarin never installs updates itself: the system's package manager installs a new version."
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Button {
                objectName: "openDownloadButton"
                text: "Open Download Page"
                Accessible.name: text
                visible: window.state === "newer"
                highlighted: true
                onClicked: window.updates.openLink()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "checkAgainButton"
                text: "Check Again"
                Accessible.name: text
                enabled: window.updates !== null && window.updates.canCheck
                onClicked: window.updates.checkForUpdates()
            }
            Button {
                text: "Close"
                Accessible.name: text
                onClicked: window.close()
            }
        }
    }
}
