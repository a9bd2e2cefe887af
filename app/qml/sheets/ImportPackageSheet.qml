import QtQuick
import QtQuick.Controls
import "../components"
import "../views/adding"

// The main window's sheet for a package opened from disk; each request gets
// a fresh view, and the view's close ends the presentation.
Sheet {
    id: popup
    property QtObject appModel: null
    property bool shown: false
    property url packageUrl
    property string origin: ""
    property url temporaryFolder
    signal dismissed()

    width: 580
    height: 700
    padding: 0
    // The view's own Escape cancels, as its Cancel does.
    closesOnEscape: false
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()

    Loader {
        anchors.fill: parent
        focus: true
        active: popup.shown && popup.appModel !== null
        sourceComponent: ImportPackageView {
            objectName: "importPackageView"
            appModel: popup.appModel
            packageUrl: popup.packageUrl
            origin: popup.origin
            temporaryFolder: popup.temporaryFolder
            onDismiss: popup.dismissed()
        }
    }
}
