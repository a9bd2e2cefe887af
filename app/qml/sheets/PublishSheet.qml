import QtQuick
import QtQuick.Controls
import Velmarin.Views 1.0

// Publishes one podcast to one of the user's own sites and follows the run.
// A run goes on when the sheet closes; only Close (or Escape) closes it.
Popup {
    id: popup
    required property QtObject appModel
    property string podcastId: ""
    property bool shown: false
    signal dismissed()
    signal settingsRequested()
    readonly property PublishSheetModel model: content.model

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: content.model.hasSite ? 560 : Math.ceil(content.noSiteHeight)
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()

    PublishSheetContent {
        id: content
        anchors.fill: parent
        appModel: popup.appModel
        podcastId: popup.podcastId
        active: popup.shown
        onDismissed: popup.dismissed()
        onSettingsRequested: popup.settingsRequested()
    }

    // Escape closes as Close does and Return publishes, neither while a run works.
    Shortcut {
        sequence: "Escape"
        enabled: popup.opened && !content.model.working
        onActivated: popup.dismissed()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: popup.opened && !content.model.working && content.model.hasSite && content.model.publishEnabled
        onActivated: content.model.publish()
    }
}
