import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../views/settings"

// The Settings window: one form of every section, in a fixed order. Every
// change is stored at once and counts from the next job that reads it.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null
    // The network host the Network section drives.
    property QtObject networkHost: appModel ? appModel.network : null
    readonly property QtObject settings: appModel ? appModel.settings : null

    title: "Settings"
    width: 640
    height: 820
    minimumWidth: 640
    maximumWidth: 640

    onVisibleChanged: if (visible && settings) settings.windowShown()

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth - 40
            x: 20
            spacing: 20

            Item { Layout.preferredHeight: 4 }
            AISolutionsSection {
                objectName: "aiSolutionsSection"
                appModel: window.appModel
            }
            TranscriptionSection {
                objectName: "transcriptionSection"
                appModel: window.appModel
            }
            AvailableModelsSection {
                objectName: "availableModelsSection"
                appModel: window.appModel
            }
            StorageSection {
                objectName: "storageSection"
                appModel: window.appModel
            }
            NetworkSection {
                objectName: "networkSection"
                host: window.networkHost
                settings: window.settings
                windows: window.windows
            }
            SharingSection {
                objectName: "sharingSection"
                settings: window.settings
            }
            SitesSection {
                objectName: "sitesSection"
                settings: window.settings
            }
            DiagnosticsSection {
                objectName: "diagnosticsSection"
                settings: window.settings
            }
            Item { Layout.preferredHeight: 12 }
        }
    }

    readonly property bool revealFailed: settings !== null && settings.revealFailure.length > 0
    onRevealFailedChanged: revealFailed ? revealAlert.open() : revealAlert.close()

    Dialog {
        id: revealAlert
        objectName: "revealAlert"
        anchors.centerIn: parent
        width: 480
        modal: true
        title: "Couldn't show it in the file manager"
        standardButtons: Dialog.Ok
        onClosed: if (window.settings) window.settings.dismissRevealFailure()
        // Return answers OK: the alert has no other answer.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: revealAlert.opened
            onActivated: revealAlert.accept()
        }
        Label {
            objectName: "revealAlertMessage"
            text: window.settings ? window.settings.revealFailure : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: revealAlert.availableWidth
        }
    }
}
