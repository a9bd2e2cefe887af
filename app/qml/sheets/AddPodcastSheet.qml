import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../views/adding"

// Adding a podcast: the shared podcasts first, the feed form from there.
// Each presentation starts again on the shared podcasts with fresh stages.
Sheet {
    id: sheet
    property QtObject appModel: null
    property string siteHost: ""
    property bool shown: false
    // "shared", "form" or "importing"
    property string stage: "shared"
    // The downloaded package the importing stage imports: packageUrl, origin, temporaryFolder.
    property var request: null
    signal dismissed()

    width: 640
    height: 620
    padding: 0
    // Each stage's own Escape stops or cancels.
    closesOnEscape: false
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onAboutToShow: stage = "shared"
    onClosed: {
        stage = "shared";
        request = null;
        if (shown) dismissed();
    }

    Loader {
        anchors.fill: parent
        focus: true
        active: sheet.opened || sheet.visible
        sourceComponent: sheet.stage === "form" ? formStage : sheet.stage === "importing" ? importingStage : sharedStage
    }

    Component {
        id: sharedStage
        SharedPodcastsPage {
            objectName: "sharedPodcastsStage"
            appModel: sheet.appModel
            onAddOwn: sheet.stage = "form"
            onDownloaded: (packageUrl, origin, temporaryFolder) => {
                sheet.request = { "packageUrl": packageUrl, "origin": origin, "temporaryFolder": temporaryFolder };
                sheet.stage = "importing";
            }
            onDismiss: sheet.close()
        }
    }

    // The downloaded package goes through the same import as one opened from
    // disk; the view removes the download's temporary folder when it closes.
    Component {
        id: importingStage
        ImportPackageView {
            objectName: "importingStage"
            appModel: sheet.appModel
            packageUrl: sheet.request ? sheet.request.packageUrl : ""
            origin: sheet.request ? sheet.request.origin : ""
            temporaryFolder: sheet.request ? sheet.request.temporaryFolder : ""
            onDismiss: sheet.close()
        }
    }

    Component {
        id: formStage
        AddFeedForm {
            objectName: "addFeedForm"
            appModel: sheet.appModel
            onBack: sheet.stage = "shared"
            onDismiss: sheet.close()
        }
    }
}
