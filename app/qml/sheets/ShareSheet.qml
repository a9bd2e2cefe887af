import QtQuick
import QtQuick.Controls

// Shares one podcast's package with the sharing site and follows the share.
// The share goes on when the sheet closes; only Close (or Escape) closes it.
Popup {
    id: popup
    required property QtObject appModel
    property string podcastId: ""
    property bool privateFeed: false
    property bool shown: false
    signal dismissed()
    signal settingsRequested()
    readonly property QtObject model: content.model

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 620
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()

    ShareSheetContent {
        id: content
        anchors.fill: parent
        appModel: popup.appModel
        podcastId: popup.podcastId
        privateFeed: popup.privateFeed
        active: popup.shown
        onDismissed: popup.dismissed()
        onSettingsRequested: popup.settingsRequested()
    }

    // Escape closes as Close does and Return shares, neither while busy.
    Shortcut {
        sequence: "Escape"
        enabled: popup.opened && !content.model.busy
        onActivated: popup.dismissed()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: popup.opened && !content.model.busy && content.model.canShare
        onActivated: content.model.share()
    }
}
