import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../views/adding"

// Adding a podcast: the shared podcasts first, the feed form from there.
// Each presentation starts again on the shared podcasts with fresh stages.
Popup {
    id: sheet
    property QtObject appModel: null
    property string siteHost: ""
    property bool shown: false
    // "shared", "form" or "importing"
    property string stage: "shared"
    // The downloaded package the importing stage imports: packagePath, origin, temporaryFolder.
    property var request: null
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 640
    height: 620
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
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
        active: sheet.opened || sheet.visible
        sourceComponent: sheet.stage === "form" ? formStage : sheet.stage === "importing" ? importingStage : sharedStage
    }

    Component {
        id: sharedStage
        SharedPodcastsPage {
            objectName: "sharedPodcastsStage"
            appModel: sheet.appModel
            onAddOwn: sheet.stage = "form"
            onDownloaded: (packagePath, origin, temporaryFolder) => {
                sheet.request = { "packagePath": packagePath, "origin": origin, "temporaryFolder": temporaryFolder };
                sheet.stage = "importing";
            }
            onDismiss: sheet.close()
        }
    }

    // The import of a downloaded package belongs to the import package view;
    // until it is part of the application this stage only names the package.
    Component {
        id: importingStage
        ColumnLayout {
            objectName: "importingStage"
            spacing: 0
            Placeholder {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                label: "Import Package: " + (sheet.request ? sheet.request.packagePath : "")
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Item { Layout.fillWidth: true }
                Button {
                    text: "Close"
                    Accessible.name: text
                    onClicked: sheet.close()
                }
            }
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
