import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"
import "../../sheets"

// Turns one package into a new podcast: what the package holds, its feed,
// the new podcast's options and analyzer, then the report of the import.
Item {
    id: page
    required property QtObject appModel
    // The request: the package folder or archive, where it came from, and a
    // folder of its own that goes when the sheet closes.
    property url packageUrl
    property string origin: ""
    property url temporaryFolder
    readonly property alias sheet: sheet
    signal dismiss()

    readonly property color failureColor: "#c62828"
    readonly property color warningColor: "#c26a00"

    implicitWidth: 580
    implicitHeight: 700

    ImportPackageSheetModel {
        id: sheet
        objectName: "importPackageSheetModel"
        appModel: page.appModel
        packageUrl: page.packageUrl
        origin: page.origin
        temporaryFolder: page.temporaryFolder
        onDismissRequested: page.dismiss()
    }
    Component.onCompleted: sheet.load()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 16

                SettingsSection {
                    objectName: "packageSection"
                    Layout.topMargin: 16
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "Package"

                    RowLayout {
                        visible: sheet.reading
                        spacing: 8
                        BusyIndicator {
                            running: sheet.reading
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                        }
                        Label {
                            text: "Reading the package…"
                            opacity: 0.7
                        }
                    }
                    SymbolNote {
                        objectName: "loadError"
                        visible: sheet.loadError !== ""
                        symbol: "exclamationmark.triangle"
                        text: sheet.loadError
                        color: page.failureColor
                    }
                    ColumnLayout {
                        visible: sheet.hasManifest
                        Layout.fillWidth: true
                        spacing: 8
                        LabelledRow {
                            label: "Podcast"
                            Label { text: sheet.podcastTitle; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            visible: sheet.author !== ""
                            label: "Author"
                            Label { text: sheet.author; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            label: "Contents"
                            Label { objectName: "contents"; text: sheet.contents; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            visible: sheet.hasAnalyzer
                            label: "Analyzed by"
                            Label { text: sheet.analyzedBy; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            label: "Exported"
                            Label { text: sheet.exported; textFormat: Text.PlainText }
                        }
                        LabelledRow {
                            label: "From"
                            Label {
                                Layout.maximumWidth: 380
                                text: sheet.fromText
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                opacity: 0.7
                            }
                        }
                        SymbolNote {
                            objectName: "privateNote"
                            visible: sheet.showsPrivateNote
                            symbol: "lock"
                            opacity: 0.7
                            text: "This package came from a private feed, so it carries no feed URL. Enter your own subscription's feed (or the show's website) below, or add it later in the podcast's Feed tab."
                        }
                    }
                }

                SettingsSection {
                    objectName: "feedSection"
                    visible: sheet.hasManifest && !sheet.hasReport
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "Feed"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: address
                            objectName: "feedAddressField"
                            Layout.fillWidth: true
                            placeholderText: sheet.addressPrompt
                            text: sheet.urlText
                            enabled: !sheet.isBusy
                            Accessible.name: "Feed or website URL"
                            onTextEdited: sheet.urlText = text
                            onAccepted: sheet.lookUp()
                        }
                        Button {
                            objectName: "lookUpButton"
                            text: "Look Up"
                            enabled: sheet.lookUpEnabled
                            Accessible.name: text
                            onClicked: sheet.lookUp()
                        }
                    }
                    FeedPreviewRow {
                        objectName: "feedPreview"
                        visible: sheet.hasPreview
                        Layout.fillWidth: true
                        imageSource: sheet.previewImage
                        title: sheet.previewTitle
                        author: sheet.previewAuthor
                        episodes: sheet.previewEpisodes
                    }
                    SymbolNote {
                        objectName: "lookupError"
                        visible: sheet.lookupError !== ""
                        symbol: "exclamationmark.triangle"
                        text: sheet.lookupError
                        color: page.failureColor
                    }
                    SymbolNote {
                        objectName: "withoutFeedNote"
                        visible: !sheet.hasPreview && !sheet.isBusy
                        symbol: "info.circle"
                        color: page.warningColor
                        text: "Without a feed the podcast is made from the package alone: its episodes, transcripts, and analyses, but nothing to play or refresh until a feed is added in its Feed tab."
                    }
                }

                SettingsSection {
                    objectName: "optionsSection"
                    visible: sheet.hasManifest && !sheet.hasReport
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "Options"
                    LabelledRow {
                        label: "Title"
                        TextField {
                            objectName: "titleField"
                            Layout.preferredWidth: 300
                            placeholderText: sheet.titlePrompt
                            text: sheet.title
                            Accessible.name: "Title"
                            onTextEdited: sheet.title = text
                        }
                    }
                    Caption {
                        text: "The package's analyses were made with its title in the prompt; keeping it means they are not flagged as stale."
                    }
                    Switch {
                        objectName: "privateFeedSwitch"
                        text: "Private feed"
                        checked: sheet.isPrivateFeed
                        Accessible.name: text
                        onToggled: sheet.isPrivateFeed = checked
                    }
                    Caption {
                        text: "For Patreon-style feeds with a token in the URL. The feed URL is never exported or shared."
                    }
                    Switch {
                        text: "Keep audio files after transcribing"
                        checked: sheet.keepAudio
                        Accessible.name: text
                        onToggled: sheet.keepAudio = checked
                    }
                    Switch {
                        objectName: "createMissingSwitch"
                        visible: sheet.hasPreview
                        text: "Create episodes the feed no longer lists"
                        checked: sheet.createMissing
                        Accessible.name: text
                        onToggled: sheet.createMissing = checked
                    }
                    Caption {
                        visible: sheet.hasPreview
                        text: "Many feeds carry only recent episodes. On, an episode the package has files for but the feed does not becomes a regular episode (title, date, audio link when the package has one). Off, its files are kept aside in the podcast folder."
                    }
                    LabelledRow {
                        label: "Store in"
                        Label {
                            Layout.maximumWidth: 320
                            text: sheet.storeInPath
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            opacity: 0.7
                        }
                        Button {
                            text: "Choose…"
                            Accessible.name: text
                            onClicked: folderPanel.present(sheet.folderPanelStart, "")
                        }
                    }
                }

                SettingsSection {
                    objectName: "analyzerSection"
                    visible: sheet.hasManifest && !sheet.hasReport && sheet.hasAnalyzer
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "Analyzer"
                    footer: "The prompt is what the app sends to the model with every episode it analyzes. It comes from whoever made the package: the description, and what each dimension asks for."
                    Label {
                        Layout.fillWidth: true
                        text: sheet.analyzerIntro
                        textFormat: Text.MarkdownText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                    }
                    LabelledRow {
                        label: "Analyze with"
                        ComboBox {
                            objectName: "solutionPicker"
                            Layout.preferredWidth: 260
                            model: sheet.solutions
                            textRole: "name"
                            valueRole: "id"
                            currentIndex: sheet.solutionIndex
                            Accessible.name: "Analyze with"
                            onActivated: index => sheet.solutionID = sheet.solutions[index].id
                        }
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.solutionDetail
                    }
                    SymbolNote {
                        objectName: "missingKeyNote"
                        visible: sheet.missingKeyNote !== ""
                        symbol: "key"
                        color: page.warningColor
                        text: sheet.missingKeyNote
                    }
                    SymbolNote {
                        objectName: "otherModelNote"
                        visible: sheet.showsOtherModelNote
                        symbol: "checkmark.circle.fill"
                        color: "#1565c0"
                        pixelSize: 11
                        text: "The package's analyses get a blue check: made with the same prompt, by another model than yours."
                    }
                    SymbolNote {
                        visible: sheet.hasPromptOverride
                        symbol: "exclamationmark.triangle"
                        color: page.warningColor
                        text: "The package replaces the app's prompt with one its maker wrote."
                    }
                    Switch {
                        objectName: "useOverrideSwitch"
                        visible: sheet.hasPromptOverride
                        text: "Use the package's own prompt"
                        checked: sheet.useOverride
                        Accessible.name: text
                        onToggled: sheet.useOverride = checked
                    }
                    Caption {
                        visible: sheet.hasPromptOverride
                        text: "Off, the app assembles the prompt from the package's dimensions, as below. On, every episode you analyze is sent with the maker's text in place of it: read it first."
                    }
                    Button {
                        id: promptDisclosure
                        objectName: "promptDisclosure"
                        property bool expanded: true
                        flat: true
                        text: "The prompt that comes with the package"
                        icon.source: "image://symbol/" + (expanded ? "chevron.down" : "chevron.right")
                        Accessible.name: text
                        onClicked: expanded = !expanded
                    }
                    ScrollView {
                        visible: promptDisclosure.expanded
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(220, promptText.implicitHeight + 8)
                        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                        TextEdit {
                            id: promptText
                            objectName: "promptText"
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            text: sheet.promptText
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: palette.windowText
                        }
                    }
                }

                SettingsSection {
                    objectName: "reportSection"
                    visible: sheet.hasReport
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "Imported"
                    SymbolNote {
                        objectName: "noFeedWarning"
                        visible: sheet.importedWithoutFeed
                        symbol: "exclamationmark.triangle"
                        color: page.warningColor
                        text: "No feed yet. The podcast opens on its Feed tab: add the show's feed there before Refresh Feed or playing an episode can work."
                    }
                    Repeater {
                        objectName: "reportRows"
                        model: sheet.reportRows
                        delegate: LabelledRow {
                            required property var modelData
                            label: modelData.label
                            Label {
                                text: modelData.value
                                textFormat: Text.PlainText
                            }
                            Button {
                                visible: modelData.revealable
                                text: "Reveal"
                                Accessible.name: text
                                onClicked: sheet.revealUnmatched()
                            }
                        }
                    }
                    Caption {
                        visible: sheet.hasUnmatched
                        text: "Their files are kept in the podcast folder under import-unmatched. This happens when the feed no longer lists an episode, or lists it under a different title and date."
                    }
                }

                Item { Layout.preferredHeight: 4 }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
            padding: 0
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            BusyIndicator {
                visible: sheet.isBusy
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Accessible.name: "Working"
            }
            SymbolNote {
                objectName: "importError"
                visible: sheet.importError !== ""
                symbol: "exclamationmark.triangle"
                color: page.failureColor
                maximumLineCount: 2
                text: sheet.importError
            }
            Item {
                Layout.fillWidth: true
                visible: sheet.importError === ""
            }
            Button {
                objectName: "cancelButton"
                visible: !sheet.hasReport
                text: "Cancel"
                Accessible.name: text
                onClicked: sheet.close()
            }
            Button {
                objectName: "importButton"
                visible: !sheet.hasReport
                text: "Import as New Podcast"
                highlighted: true
                enabled: sheet.canImport
                Accessible.name: text
                onClicked: sheet.runImport()
            }
            Button {
                objectName: "doneButton"
                visible: sheet.hasReport
                text: "Done"
                highlighted: true
                Accessible.name: text
                onClicked: sheet.close()
            }
        }
    }

    // Return imports (or, after the report, closes); Escape cancels.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.visible && !address.activeFocus && (sheet.hasReport || sheet.canImport)
        onActivated: sheet.hasReport ? sheet.close() : sheet.runImport()
    }
    Shortcut {
        sequence: "Escape"
        enabled: page.visible
        onActivated: sheet.close()
    }

    ParentFolderPanel {
        id: folderPanel
        objectName: "folderPanel"
        onChosen: location => sheet.chooseFolder(location)
    }
}
