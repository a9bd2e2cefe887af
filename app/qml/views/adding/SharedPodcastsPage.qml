import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"

// The podcasts shared at the sharing site: pick one and its package is
// downloaded and handed to the import; or go on to add your own from its feed.
Item {
    id: page
    required property QtObject appModel
    readonly property alias catalogue: catalogue
    signal addOwn()
    signal downloaded(url packageUrl, string origin, url temporaryFolder)
    signal dismiss()

    implicitWidth: 640
    implicitHeight: 620

    SharedPodcastsPageModel {
        id: catalogue
        objectName: "sharedPodcastsModel"
        appModel: page.appModel
        onDownloaded: (packageUrl, origin, temporaryFolder) => page.downloaded(packageUrl, origin, temporaryFolder)
    }

    // The colour of ordinary text.
    Label { id: plainLabel; visible: false }

    component PodcastRow: RowLayout {
        id: row
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        spacing: 12

        CachedImage {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            source: row.modelData.artwork
            pixelSize: 160
            placeholder: Rectangle {
                radius: 8
                color: Qt.rgba(plainLabel.color.r, plainLabel.color.g, plainLabel.color.b, 0.15)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "dot.radiowaves.left.and.right"
                    size: 24
                    secondary: true
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.modelData.title
                textFormat: Text.PlainText
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                visible: row.modelData.author.length > 0
                Layout.fillWidth: true
                text: row.modelData.author
                textFormat: Text.PlainText
                opacity: 0.7
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "summary"
                visible: row.modelData.summary.length > 0
                Layout.fillWidth: true
                text: row.modelData.summary
                textFormat: Text.PlainText
                font.pixelSize: 12
                opacity: 0.7
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                visible: row.modelData.isPrivate
                spacing: 4
                SymbolIcon { symbol: "lock"; size: 12 }
                Label {
                    text: "Needs your own subscription"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#c26a00"
                }
            }
        }
        Item { Layout.minimumWidth: 8 }
        Button {
            objectName: "addButton-" + row.modelData.slug
            visible: !row.modelData.progress
            enabled: !row.modelData.addDisabled
            text: "Add"
            Accessible.name: "Add " + row.modelData.title
            onClicked: catalogue.add(row.modelData.slug)
        }
        ColumnLayout {
            objectName: "downloadProgress"
            visible: row.modelData.progress
            spacing: 4
            ProgressBar {
                Layout.preferredWidth: 120
                Layout.alignment: Qt.AlignRight
                from: 0
                to: 1
                value: row.modelData.fraction
            }
            TabularText {
                objectName: "progressText"
                Layout.alignment: Qt.AlignRight
                text: row.modelData.progressText
                font.pixelSize: 11
                opacity: 0.7
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            Layout.bottomMargin: 10
            spacing: 6
            Label {
                text: "Add Podcast"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "introduction"
                Layout.fillWidth: true
                text: "Start with a podcast someone has already transcribed and analyzed with Velmarin and shared at " + catalogue.siteHost + ": the whole show is there at once, to browse, search, and listen to, and new episodes are yours to add. Or add your own favorite from its feed and make it yourself."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                opacity: 0.7
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "loadingState"
                visible: catalogue.state === "loading"
                anchors.centerIn: parent
                spacing: 10
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Asking " + catalogue.siteHost + " what has been shared…"
                    textFormat: Text.PlainText
                    opacity: 0.7
                }
            }
            ContentUnavailable {
                objectName: "failedState"
                visible: catalogue.state === "failed"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                title: catalogue.siteHost + " Could Not Be Reached"
                symbol: "wifi.exclamationmark"
                description: catalogue.loadError
                Button {
                    objectName: "tryAgainButton"
                    text: "Try Again"
                    Accessible.name: text
                    onClicked: catalogue.load()
                }
            }
            ContentUnavailable {
                objectName: "emptyState"
                visible: catalogue.state === "empty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                title: "Nothing Shared Yet"
                symbol: "shippingbox"
                description: "Nobody has shared a podcast at " + catalogue.siteHost + " so far. Add your own favorite from its feed."
            }
            ScrollView {
                objectName: "listedState"
                visible: catalogue.state === "listed"
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    GroupBox {
                        objectName: "publicSection"
                        visible: catalogue.publicRows.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        title: "Shared at " + catalogue.siteHost
                        ColumnLayout {
                            anchors.fill: parent
                            spacing: 4
                            Repeater {
                                model: catalogue.publicRows
                                delegate: PodcastRow { Layout.fillWidth: true }
                            }
                        }
                    }
                    GroupBox {
                        objectName: "privateSection"
                        visible: catalogue.privateRows.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        title: "Need your own subscription"
                        ColumnLayout {
                            anchors.fill: parent
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                Layout.bottomMargin: 4
                                SymbolIcon { symbol: "lock"; Layout.alignment: Qt.AlignTop }
                                Label {
                                    Layout.fillWidth: true
                                    text: "These podcasts are paid or members-only. Their packages hold the transcripts and the analyses but no feed address and no audio: to listen, you need your own subscription to the show, and Velmarin asks for its feed when you add one. Without it the episodes cannot be played or refreshed."
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 12
                                    color: "#c26a00"
                                }
                            }
                            Repeater {
                                model: catalogue.privateRows
                                delegate: PodcastRow { Layout.fillWidth: true }
                            }
                        }
                    }
                    StatusLabel {
                        objectName: "downloadError"
                        visible: catalogue.downloadError.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        Layout.bottomMargin: 12
                        kind: "failure"
                        message: catalogue.downloadError
                    }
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
            Button {
                objectName: "addOwnButton"
                text: "Add Your Own Favorite…"
                enabled: !catalogue.downloading
                Accessible.name: text
                onClicked: page.addOwn()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "stopButton"
                visible: catalogue.downloading
                text: "Stop"
                Accessible.name: text
                onClicked: catalogue.stop()
            }
            Button {
                objectName: "cancelButton"
                visible: !catalogue.downloading
                text: "Cancel"
                Accessible.name: text
                onClicked: page.dismiss()
            }
        }
    }

    // Escape stops a download, and otherwise closes the sheet.
    Shortcut {
        sequence: "Escape"
        onActivated: catalogue.downloading ? catalogue.stop() : page.dismiss()
    }
}
