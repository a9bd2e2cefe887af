import QtQuick
import QtQuick.Controls
import Velmarin.Views 1.0
import "../components"

// Publishes one podcast to one of the user's own sites and follows the run.
// A run goes on when the sheet closes; only Close (or Escape) closes it.
Sheet {
    id: popup
    required property QtObject appModel
    property string podcastId: ""
    property bool shown: false
    signal dismissed()
    signal settingsRequested()
    readonly property PublishSheetModel model: content.model

    width: 560
    height: content.model.hasSite ? 560 : Math.ceil(content.noSiteHeight)
    padding: 0
    // Escape closes as Close does, not while a run works.
    closesOnEscape: !content.model.working
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) popup.dismissed()

    PublishSheetContent {
        id: content
        anchors.fill: parent
        appModel: popup.appModel
        podcastId: popup.podcastId
        active: popup.shown
        onDismissed: popup.dismissed()
        onSettingsRequested: popup.settingsRequested()
    }

    // Return publishes, not while a run works.
    DefaultButtonKey {
        button: content.defaultButton
    }
}
