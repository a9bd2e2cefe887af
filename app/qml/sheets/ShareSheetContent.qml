import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../components"

// What the share sheet shows: the share's progress, what goes with the
// package, who shares it, and the button bar.
Item {
    id: sheet
    required property QtObject appModel
    property string podcastId: ""
    property bool privateFeed: false
    // Each showing starts a fresh note, counts again and asks how the last submission stands.
    property bool active: false
    signal dismissed()
    signal settingsRequested()
    readonly property ShareSheetModel model: shareModel
    // Return's button.
    readonly property Item defaultButton: shareButton
    // A typed note goes only with a share: until one is started with it, closing would lose it.
    readonly property bool unsavedNote: shareModel.note !== "" && shareModel.note !== sharedNote
    property string sharedNote: ""
    onActiveChanged: sharedNote = ""

    ShareSheetModel {
        id: shareModel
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

                // The sheet says what it is, in the words of the menu item that opens it.
                Label {
                    objectName: "shareTitle"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 20
                    text: "Share with " + shareModel.siteHost
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                }
                Label {
                    objectName: "introduction"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    text: shareModel.siteHost + " is where people share what they made of a podcast, for others to download into the app. What you send is looked at by a person before it is published; nothing is public until then."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    opacity: 0.7
                }

                // The share as the model runs it.
                GroupBox {
                    objectName: "progressSection"
                    visible: shareModel.hasStage
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 6
                        Repeater {
                            model: shareModel.progressRows
                            delegate: ColumnLayout {
                                id: row
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    visible: row.modelData.kind === "label"
                                    Layout.fillWidth: true
                                    SymbolIcon { symbol: row.modelData.symbol }
                                    Label {
                                        objectName: row.modelData.kind === "label" ? "progressText" : ""
                                        Layout.fillWidth: true
                                        text: row.modelData.text
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        color: sheet.colorOf(row.modelData.tone)
                                    }
                                }
                                Caption {
                                    visible: row.modelData.kind === "caption"
                                    text: row.modelData.text
                                }
                                Label {
                                    visible: row.modelData.kind === "callout"
                                    Layout.fillWidth: true
                                    text: row.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 12
                                }
                                Button {
                                    objectName: row.modelData.kind === "pageButton" ? "showPageButton" : ""
                                    visible: row.modelData.kind === "pageButton"
                                    text: row.modelData.text
                                    Accessible.name: text
                                    onClicked: shareModel.openPage(row.modelData.link)
                                }
                                LabelledRow {
                                    visible: row.modelData.kind === "kept"
                                    label: row.modelData.text
                                    Label {
                                        objectName: row.modelData.kind === "kept" ? "keptName" : ""
                                        text: row.modelData.valueText
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        opacity: 0.7
                                        Layout.maximumWidth: 260
                                    }
                                    Button {
                                        objectName: row.modelData.kind === "kept" ? "revealKeptButton" : ""
                                        text: "Reveal in File Manager"
                                        font.pixelSize: 11
                                        Accessible.name: text
                                        onClicked: shareModel.revealKept(row.modelData.link)
                                    }
                                }
                                RowLayout {
                                    visible: row.modelData.kind === "bar"
                                    Layout.fillWidth: true
                                    Label {
                                        text: row.modelData.text
                                        textFormat: Text.PlainText
                                    }
                                    Item { Layout.fillWidth: true }
                                    Label {
                                        text: row.modelData.valueText
                                        textFormat: Text.PlainText
                                        opacity: 0.7
                                    }
                                }
                                ProgressBar {
                                    visible: row.modelData.kind === "bar"
                                    Layout.fillWidth: true
                                    from: 0
                                    to: 1
                                    value: row.modelData.fraction
                                }
                            }
                        }
                    }
                }

                // What goes with the package.
                GroupBox {
                    objectName: "contentsSection"
                    visible: !shareModel.busy
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    title: "What is shared of " + shareModel.title
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8
                        LabelledRow {
                            label: "Analyses"
                            Label {
                                objectName: "analysesValue"
                                text: shareModel.analysesText
                                textFormat: Text.PlainText
                                color: shareModel.nothingAnalyzed ? "#c62828" : plainLabel.color
                                opacity: shareModel.nothingAnalyzed ? 1 : 0.7
                            }
                        }
                        Label {
                            objectName: "nothingAnalyzedNote"
                            visible: shareModel.nothingAnalyzed
                            Layout.fillWidth: true
                            text: "Nothing is analyzed yet, and the analyses are what a shared package is for."
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: "#c62828"
                        }
                        Switch {
                            objectName: "transcriptsSwitch"
                            text: "Transcripts"
                            Accessible.name: text
                            checked: shareModel.includeTranscripts
                            onToggled: shareModel.includeTranscripts = checked
                        }
                        Caption {
                            text: "Most of a package's size: a hundred megabytes and more for a long-running show. Without them, whoever downloads the package transcribes the episodes on their own computer."
                        }
                        Switch {
                            objectName: "speakersSwitch"
                            text: "Speakers"
                            Accessible.name: text
                            checked: shareModel.includeSpeakers
                            onToggled: shareModel.includeSpeakers = checked
                        }
                        Caption {
                            text: "Who speaks when, and the named speakers with their voices. They let the app name the speakers of new episodes; they are also a description of real people's voices. The speakers' images are never part of it."
                        }
                        RowLayout {
                            objectName: "ownPromptNote"
                            visible: shareModel.ownPrompt
                            Layout.fillWidth: true
                            SymbolIcon { symbol: "text.badge.minus"; Layout.alignment: Qt.AlignTop }
                            Label {
                                Layout.fillWidth: true
                                text: "This podcast is analyzed with a prompt you wrote yourself. It is not shared: the package goes with the prompt the app assembles from the dimensions, which whoever downloads it can read part by part."
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                            }
                        }
                        RowLayout {
                            objectName: "privateFeedNote"
                            visible: sheet.privateFeed
                            Layout.fillWidth: true
                            SymbolIcon { symbol: "lock"; Layout.alignment: Qt.AlignTop }
                            Label {
                                Layout.fillWidth: true
                                text: "This podcast's feed is private. The package says nothing of where the feed, the audio, or the art is; whoever downloads it connects it to their own subscription."
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                            }
                        }
                        RowLayout {
                            objectName: "privateTitleNote"
                            visible: sheet.privateFeed
                            Layout.fillWidth: true
                            SymbolIcon { symbol: "person.crop.circle.badge.xmark"; Layout.alignment: Qt.AlignTop }
                            Label {
                                Layout.fillWidth: true
                                text: "A private feed's title often carries the subscriber's name (“Private to …”). The reviewer at " + shareModel.siteHost + " edits the title before it is listed, so that no name of yours is shown; the analyses stay as they are."
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Caption {
                    visible: !shareModel.busy
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    text: "Always with it: the analyzer's settings (never a key), the list of episodes, and the podcast's art."
                }

                // Who shares it.
                GroupBox {
                    objectName: "nameSection"
                    visible: !shareModel.busy
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 12
                    title: "Shared by"
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8
                        LabelledRow {
                            label: "Name"
                            TextField {
                                objectName: "nameField"
                                Layout.preferredWidth: 320
                                placeholderText: "The name the directory shows"
                                Accessible.name: "Name"
                                text: shareModel.submitter
                                onTextEdited: shareModel.submitter = text
                            }
                        }
                        LabelledRow {
                            label: "Note"
                            ScrollView {
                                Layout.preferredWidth: 320
                                // Two lines at least, four at most, then it scrolls.
                                Layout.preferredHeight: Math.min(Math.max(noteField.implicitHeight, noteField.lineHeight * 2 + 16), noteField.lineHeight * 4 + 16)
                                TextArea {
                                    id: noteField
                                    objectName: "noteField"
                                    readonly property real lineHeight: fontMetrics.lineSpacing
                                    placeholderText: "For whoever reviews it; optional"
                                    Accessible.name: "Note"
                                    // Tab goes on through the sheet, as from its fields; no tab characters go in.
                                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    background: Rectangle {
                                        color: sheet.palette.base
                                        border.color: sheet.palette.mid
                                        radius: 2
                                    }
                                    text: shareModel.note
                                    onTextChanged: if (text !== shareModel.note) shareModel.note = text
                                    FontMetrics { id: fontMetrics; font: noteField.font }
                                }
                            }
                        }
                        RowLayout {
                            objectName: "noTokenNote"
                            visible: !shareModel.hasToken
                            Layout.fillWidth: true
                            Caption {
                                text: "Sharing needs the token " + shareModel.siteHost + " gave you: enter it in Settings › Sharing."
                            }
                            Button {
                                objectName: "openSettingsButton"
                                text: "Open Settings…"
                                Accessible.name: text
                                onClicked: sheet.settingsRequested()
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: plainLabel.color
            opacity: 0.2
        }

        // While busy only the spinner and Stop; otherwise Close and the share button.
        RowLayout {
            visible: shareModel.busy
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            BusyIndicator {
                objectName: "spinner"
                running: shareModel.busy
                implicitWidth: 24
                implicitHeight: 24
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "stopButton"
                text: "Stop"
                Accessible.name: text
                onClicked: shareModel.stop()
            }
        }
        RowLayout {
            visible: !shareModel.busy
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "closeButton"
                text: "Close"
                Accessible.name: text
                onClicked: sheet.dismissed()
            }
            Button {
                id: shareButton
                objectName: "shareButton"
                enabled: shareModel.canShare
                highlighted: true
                text: shareModel.shareTitle
                Accessible.name: text
                onClicked: {
                    sheet.sharedNote = shareModel.note;
                    shareModel.share();
                }
            }
        }
    }
}
