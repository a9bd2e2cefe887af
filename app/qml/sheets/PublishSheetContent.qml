import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../components"

// What the publish sheet shows: the site, the run's progress, what the site
// has and what would go now, and the button bar.
Item {
    id: sheet
    required property QtObject appModel
    property string podcastId: ""
    // While shown it looks at the site, and again after a run or a site change.
    property bool active: false
    signal dismissed()
    signal settingsRequested()
    readonly property PublishSheetModel model: publishModel
    // Return's button.
    readonly property Item defaultButton: publishButton
    // The height of the sheet without a site: the hint's section, the divider and the bar.
    readonly property real noSiteHeight: noSite.implicitHeight + 2 * 20 + 1 + bar.implicitHeight + 2 * 16

    PublishSheetModel {
        id: publishModel
        appModel: sheet.appModel
        podcastId: sheet.podcastId
        active: sheet.active
    }

    // The colour of ordinary text, for rows without a tone.
    Label { id: plainLabel; visible: false }

    function colorOf(tone) {
        return tone === "green" ? "#2e8b3e" : tone === "orange" ? "#c26a00" : tone === "red" ? "#c62828" : plainLabel.color;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: parent.width
                spacing: 12

                // No site yet: one section, and a sheet only as tall as it.
                GroupBox {
                    id: noSite
                    objectName: "noSite"
                    visible: !publishModel.hasSite
                    Layout.fillWidth: true
                    Layout.margins: 20
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 10
                        Caption {
                            text: "Add a site in Settings › Sites first: its address, and the token it gave you."
                            font.pixelSize: 13
                        }
                        Button {
                            objectName: "openSettingsButton"
                            text: "Open Settings…"
                            Accessible.name: text
                            onClicked: sheet.settingsRequested()
                        }
                    }
                }

                // The site.
                GroupBox {
                    objectName: "siteSection"
                    visible: publishModel.hasSite
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 20
                    title: publishModel.header
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8
                        LabelledRow {
                            objectName: "sitePickerRow"
                            visible: publishModel.siteNames.length >= 2
                            label: "Site"
                            ComboBox {
                                objectName: "sitePicker"
                                model: publishModel.siteNames
                                currentIndex: publishModel.siteIndex
                                Accessible.name: "Site"
                                onActivated: index => publishModel.pickSite(index)
                            }
                        }
                        LabelledRow {
                            label: "Address"
                            Label {
                                objectName: "siteAddress"
                                text: publishModel.address
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                Layout.maximumWidth: 380
                            }
                        }
                        LabelledRow {
                            objectName: "takesRow"
                            visible: publishModel.takes.length > 0
                            label: "Takes"
                            Label {
                                objectName: "takes"
                                text: publishModel.takes
                                textFormat: Text.PlainText
                                opacity: 0.7
                                wrapMode: Text.WordWrap
                                Layout.maximumWidth: 380
                            }
                        }
                        RowLayout {
                            objectName: "reviewNote"
                            visible: publishModel.reviewNote.length > 0
                            Layout.fillWidth: true
                            SymbolIcon { symbol: "person.badge.clock" }
                            Label {
                                Layout.fillWidth: true
                                text: publishModel.reviewNote
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                            }
                        }
                        StatusLabel {
                            objectName: "siteProblem"
                            visible: publishModel.hasProblem
                            Layout.fillWidth: true
                            kind: "failure"
                            message: publishModel.problem
                            font.pixelSize: 12
                        }
                    }
                }

                // The run.
                GroupBox {
                    objectName: "progressSection"
                    visible: publishModel.hasSite && publishModel.progressRows.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 6
                        Repeater {
                            model: publishModel.progressRows
                            delegate: ColumnLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    visible: !modelData.bar
                                    Layout.fillWidth: true
                                    SymbolIcon {
                                        visible: modelData.symbol.length > 0
                                        symbol: modelData.symbol
                                    }
                                    Label {
                                        objectName: "progressText"
                                        Layout.fillWidth: true
                                        text: modelData.text
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        color: sheet.colorOf(modelData.tone)
                                        font.pixelSize: modelData.callout ? 12 : 13
                                    }
                                }
                                RowLayout {
                                    visible: modelData.bar
                                    Layout.fillWidth: true
                                    Label {
                                        text: modelData.text
                                        textFormat: Text.PlainText
                                    }
                                    Item { Layout.fillWidth: true }
                                    Label {
                                        text: modelData.valueText
                                        textFormat: Text.PlainText
                                        opacity: 0.7
                                    }
                                }
                                ProgressBar {
                                    visible: modelData.bar
                                    Layout.fillWidth: true
                                    from: 0
                                    to: 1
                                    value: modelData.fraction
                                }
                            }
                        }
                    }
                }

                // What the site has and what would go now.
                GroupBox {
                    objectName: "contentsSection"
                    visible: publishModel.hasSite && !publishModel.working
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8
                        LabelledRow {
                            label: "Last taken"
                            Label { objectName: "lastTaken"; text: publishModel.lastTaken; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            objectName: "waitingRow"
                            visible: publishModel.waitingForReview.length > 0
                            label: "Waiting for review"
                            Label { text: publishModel.waitingForReview; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            label: "Since then"
                            Label {
                                objectName: "sinceThen"
                                text: publishModel.changesSummary
                                textFormat: Text.PlainText
                                opacity: 0.7
                            }
                        }
                        Switch {
                            objectName: "keepSwitch"
                            text: "Keep this site up to date"
                            Accessible.name: text
                            checked: publishModel.keptUpToDate
                            onToggled: publishModel.setKeepUpToDate(checked)
                        }
                        Caption {
                            text: "After each batch of downloading, transcribing, finding speakers, or analyzing, and after the feed is refreshed, what changed is sent once the app has been quiet for a minute."
                        }
                    }
                }
                Caption {
                    visible: publishModel.hasSite && !publishModel.working
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.bottomMargin: 12
                    text: "Never sent: the speakers' voices and images, a prompt of your own, any key. Publish Everything Again sends every episode's files, for a site that lost track or after a cleanup it should see whole."
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: plainLabel.color
            opacity: 0.2
        }

        // The buttons in a row of their own, not a layout: a layout left the
        // buttons a site brought, shown while the sheet was closed, where they
        // were, under the others, until something else laid it out again.
        Item {
            id: bar
            Layout.fillWidth: true
            Layout.margins: 16
            implicitHeight: Math.max(buttons.implicitHeight, spinner.implicitHeight)
            BusyIndicator {
                id: spinner
                objectName: "spinner"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: publishModel.working
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Button {
                    objectName: "stopButton"
                    visible: publishModel.working
                    text: "Stop"
                    Accessible.name: text
                    onClicked: publishModel.stop()
                }
                Button {
                    objectName: "closeButton"
                    visible: !publishModel.working
                    text: "Close"
                    Accessible.name: text
                    onClicked: sheet.dismissed()
                }
                Button {
                    objectName: "everythingButton"
                    visible: !publishModel.working && publishModel.hasSite
                    enabled: publishModel.everythingEnabled
                    text: "Publish Everything Again"
                    Accessible.name: text
                    onClicked: publishModel.publishEverything()
                }
                Button {
                    id: publishButton
                    objectName: "publishButton"
                    visible: !publishModel.working && publishModel.hasSite
                    enabled: publishModel.publishEnabled
                    highlighted: true
                    text: publishModel.publishText
                    Accessible.name: text
                    onClicked: publishModel.publish()
                }
            }
        }
    }

}
