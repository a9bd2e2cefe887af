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
    // "shared" or "form"
    property string stage: "shared"
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 560
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onAboutToShow: stage = "shared"
    onClosed: {
        stage = "shared";
        if (shown) dismissed();
    }

    Loader {
        anchors.fill: parent
        active: sheet.opened || sheet.visible
        sourceComponent: sheet.stage === "form" ? formStage : sharedStage
    }

    Component {
        id: sharedStage
        ColumnLayout {
            objectName: "sharedPodcastsStage"
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ContentUnavailable {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 400)
                    title: "Shared Podcasts"
                    symbol: "antenna.radiowaves.left.and.right"
                    description: "Podcasts shared at " + sheet.siteHost + " can't be listed in this version yet."
                    Button {
                        objectName: "addOwnButton"
                        text: "Add Your Own Favorite…"
                        highlighted: true
                        Accessible.name: text
                        onClicked: sheet.stage = "form"
                    }
                }
            }
            MenuSeparator {
                Layout.fillWidth: true
                padding: 0
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Item { Layout.fillWidth: true }
                Button {
                    text: "Cancel"
                    Accessible.name: text
                    onClicked: sheet.close()
                }
            }
            Shortcut {
                sequence: "Escape"
                onActivated: sheet.close()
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
