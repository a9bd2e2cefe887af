import QtQuick
import QtQuick.Controls
import "../components"

// Shares one podcast's package with the sharing site and follows the share.
// The share goes on when the sheet closes; only Close (or Escape) closes it.
Sheet {
    id: popup
    required property QtObject appModel
    property string podcastId: ""
    property bool privateFeed: false
    property bool shown: false
    signal dismissed()
    signal settingsRequested()
    readonly property QtObject model: content.model

    width: 560
    height: 620
    padding: 0
    // Escape closes as Close does, but neither while busy nor over a note not shared yet.
    closesOnEscape: !content.model.busy
    unsavedEdit: content.unsavedNote
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) popup.dismissed()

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

    // Return shares, not while busy.
    DefaultButtonKey {
        button: content.defaultButton
    }
}
