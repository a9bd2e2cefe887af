import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../../components"
import "../../sheets"

// The Analyzer tab of one podcast: made when the tab is shown and gone when
// another tab is, which saves what was edited. Every control edits the
// model's working copy; the model saves it shortly after the last change.
Item {
    id: root
    required property QtObject appModel
    property string podcastId: ""
    readonly property AnalyzerTabModel tab: tabModel
    // "Manage…": the Settings window.
    signal settingsRequested()

    readonly property color orange: "#c26a00"
    readonly property color blue: "#1f6fd1"

    AnalyzerTabModel {
        id: tabModel
        appModel: root.appModel
        podcastId: root.podcastId
    }

    // An inline warning under a control.
    component Warning: RowLayout {
        property string message
        property string symbol: "exclamationmark.triangle"
        property color tone: "#c26a00"
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon { symbol: parent.symbol; Layout.alignment: Qt.AlignTop }
        Label {
            Layout.fillWidth: true
            text: parent.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: parent.tone
            font.pixelSize: 12
        }
    }

    // A multi-line editor that grows with its text between two heights.
    component Editor: ScrollView {
        id: editor
        property alias text: area.text
        property int minimum: 60
        property int maximum: 120
        property bool monospaced: false
        property string name: ""
        signal edited(string text)
        contentWidth: availableWidth
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(minimum, Math.min(maximum, area.implicitHeight))
        TextArea {
            id: area
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: editor.monospaced ? "monospace" : Qt.application.font.family
            selectByMouse: true
            Accessible.name: editor.name
            onTextChanged: editor.edited(text)
        }
    }

    BusyIndicator {
        objectName: "analyzerLoading"
        anchors.centerIn: parent
        running: !tabModel.loaded
        visible: running
    }

    ScrollView {
        id: scroll
        objectName: "analyzerForm"
        anchors.fill: parent
        visible: tabModel.loaded
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 16
            spacing: 18

            // 1: the AI solution and what each episode sends.
            SettingsSection {
                objectName: "modelSection"
                title: "Model (required)"
                footer: "Copy & Paste costs nothing and is the way to start. A paid model is asked about once per session before it runs. Generally speaking, low-effort models do this work well, so try one or two episodes on a cheaper, faster model before you analyze them all. Even a few cents per episode adds up if you change your dimensions or prompt!"

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label { text: "AI solution" }
                    ComboBox {
                        id: solutionPicker
                        objectName: "solutionPicker"
                        Layout.fillWidth: true
                        Accessible.name: "AI solution"
                        readonly property var names: {
                            const list = tabModel.solutions.map(each => each.name);
                            if (tabModel.notOnList !== "")
                                list.push(tabModel.notOnList);
                            return list;
                        }
                        model: names
                        currentIndex: tabModel.solutionIndex >= 0 ? tabModel.solutionIndex : names.length - 1
                        delegate: ItemDelegate {
                            id: solutionRow
                            required property var modelData
                            required property int index
                            width: solutionPicker.width
                            text: modelData
                            highlighted: solutionPicker.highlightedIndex === index
                            // A label of its own: a button's text takes "&" as a shortcut marker.
                            contentItem: Label {
                                text: solutionRow.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                color: solutionRow.highlighted ? solutionRow.palette.highlightedText
                                                               : solutionRow.palette.text
                            }
                            // The settings' own model stands apart from the list.
                            Rectangle {
                                visible: tabModel.notOnList !== "" && index === solutionPicker.names.length - 1
                                width: parent.width
                                height: 1
                                color: palette.mid
                            }
                        }
                        onActivated: index => {
                            if (index < tabModel.solutions.length)
                                tabModel.pickSolution(tabModel.solutions[index].id);
                            currentIndex = Qt.binding(() => tabModel.solutionIndex >= 0 ? tabModel.solutionIndex
                                                                                      : names.length - 1);
                        }
                    }
                    Button {
                        objectName: "manageSolutions"
                        text: "Manage…"
                        Accessible.name: text
                        ToolTip.visible: hovered
                        ToolTip.text: "Add or edit AI solutions in Settings"
                        onClicked: root.settingsRequested()
                    }
                }
                Caption {
                    objectName: "solutionDetail"
                    text: tabModel.solutionDetail
                }
                Warning {
                    objectName: "manualExplanation"
                    visible: tabModel.manual
                    symbol: "doc.on.clipboard"
                    tone: palette.windowText
                    opacity: 0.7
                    message: "Analyze hands you the prompt to paste into a chatbot (ChatGPT, Claude, Gemini, …) and takes its answer back, one episode at a time. Name the chatbot below: the analyses say who made them."
                }
                LabelledRow {
                    visible: tabModel.manual
                    label: "Chatbot"
                    TextField {
                        objectName: "chatbotField"
                        Layout.preferredWidth: 220
                        text: tabModel.chatbot
                        Accessible.name: "Chatbot"
                        onTextEdited: tabModel.chatbot = text
                    }
                }
                Warning {
                    objectName: "keyWarning"
                    visible: tabModel.keyWarning !== ""
                    symbol: "key"
                    message: tabModel.keyWarning
                }
                LabelledRow {
                    label: "Transcript limit"
                    TextField {
                        id: limitField
                        objectName: "transcriptLimitField"
                        Layout.preferredWidth: 100
                        horizontalAlignment: TextInput.AlignRight
                        Accessible.name: "Transcript limit"
                        text: Number(tabModel.maxTranscriptChars).toLocaleString(Qt.locale(), "f", 0)
                        onEditingFinished: {
                            let value = NaN;
                            try {
                                value = Number.fromLocaleString(Qt.locale(), text);
                            } catch (error) {
                                value = NaN;
                            }
                            if (Number.isInteger(value))
                                tabModel.maxTranscriptChars = value;
                            // Anything else goes back to the number in force.
                            text = Qt.binding(() => Number(tabModel.maxTranscriptChars).toLocaleString(Qt.locale(), "f", 0));
                        }
                    }
                    Label {
                        objectName: "transcriptLimitText"
                        text: tabModel.transcriptLimitText
                        opacity: 0.7
                    }
                }
                Switch {
                    objectName: "includeShowNotes"
                    text: "Include the show notes"
                    checked: tabModel.includeShowNotes
                    onToggled: tabModel.includeShowNotes = checked
                }
            }

            // 2: the text about the show.
            SettingsSection {
                objectName: "showSection"
                title: "About the show (recommended)"
                Editor {
                    objectName: "showDescription"
                    name: "About the show"
                    text: tabModel.showDescription
                    onEdited: value => tabModel.showDescription = value
                }
                Caption {
                    text: "Who the hosts are, the format, recurring segments: whatever helps the model read an episode. It goes at the top of the prompt."
                }
            }

            // 3: the dimensions.
            SettingsSection {
                objectName: "dimensionsSection"
                title: "Dimensions (strongly recommended)"
                footer: "Each dimension becomes a tab, and only these keys can come back from the model: the JSON schema sent with every request allows nothing else. Double-click a dimension to edit it; changes apply when you save, so a half-typed instruction never reaches the prompt."

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: dimensionList.implicitHeight + 8
                    radius: 6
                    color: palette.base
                    border.color: palette.mid
                    border.width: 1
                    ColumnLayout {
                        id: dimensionList
                        objectName: "dimensionList"
                        anchors.fill: parent
                        anchors.margins: 4
                        spacing: 2
                        Label {
                            objectName: "noDimensions"
                            visible: tabModel.dimensionRows.length === 0
                            Layout.fillWidth: true
                            Layout.minimumHeight: 60
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: "No dimensions yet. Add one below."
                            opacity: 0.7
                        }
                        Repeater {
                            model: tabModel.dimensionRows
                            delegate: Rectangle {
                                id: dimensionRow
                                required property var modelData
                                readonly property color ink: modelData.selected ? "white" : palette.windowText
                                objectName: "dimensionRow_" + modelData.key
                                Layout.fillWidth: true
                                implicitHeight: rowContent.implicitHeight + 10
                                radius: 5
                                color: modelData.selected ? palette.highlight : "transparent"
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                RowLayout {
                                    id: rowContent
                                    anchors.fill: parent
                                    anchors.leftMargin: 8
                                    anchors.rightMargin: 8
                                    spacing: 8
                                    Label {
                                        text: dimensionRow.modelData.title
                                        textFormat: Text.PlainText
                                        font.weight: Font.Medium
                                        color: dimensionRow.ink
                                    }
                                    Label {
                                        text: dimensionRow.modelData.key
                                        textFormat: Text.PlainText
                                        font.family: "monospace"
                                        font.pixelSize: 11
                                        color: dimensionRow.ink
                                        opacity: dimensionRow.modelData.selected ? 1 : 0.7
                                    }
                                    Item { Layout.fillWidth: true }
                                    Label {
                                        visible: dimensionRow.modelData.allowed !== ""
                                        text: dimensionRow.modelData.allowed
                                        font.pixelSize: 11
                                        color: dimensionRow.ink
                                        opacity: dimensionRow.modelData.selected ? 1 : 0.7
                                    }
                                    Label {
                                        text: dimensionRow.modelData.kind
                                        font.pixelSize: 11
                                        color: dimensionRow.ink
                                        opacity: dimensionRow.modelData.selected ? 1 : 0.7
                                    }
                                    SymbolIcon {
                                        visible: dimensionRow.modelData.showsColumn
                                        symbol: "tablecells"
                                        ToolTip.visible: columnHover.hovered
                                        ToolTip.text: "Shown as a column in the episode list"
                                        HoverHandler { id: columnHover }
                                    }
                                    SymbolIcon {
                                        visible: dimensionRow.modelData.isHidden
                                        symbol: "eye.slash"
                                    }
                                    SymbolIcon {
                                        visible: dimensionRow.modelData.dropsParticipants
                                        symbol: "person.crop.circle.badge.minus"
                                        ToolTip.visible: dropHover.hovered
                                        ToolTip.text: "Leaves out the people on the episode"
                                        HoverHandler { id: dropHover }
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: tabModel.clickDimension(dimensionRow.modelData.id, 1)
                                    onDoubleClicked: tabModel.clickDimension(dimensionRow.modelData.id, 2)
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    spacing: 6
                    Button {
                        objectName: "addDimension"
                        text: "Add Dimension…"
                        icon.source: "image://symbol/plus"
                        font.pixelSize: 12
                        Accessible.name: text
                        onClicked: tabModel.addDimension()
                    }
                    Button {
                        objectName: "editDimension"
                        text: "Edit…"
                        font.pixelSize: 12
                        enabled: tabModel.hasSelection
                        Accessible.name: text
                        onClicked: tabModel.editSelected()
                    }
                    Button {
                        objectName: "removeDimension"
                        text: "Remove"
                        icon.source: "image://symbol/minus"
                        font.pixelSize: 12
                        enabled: tabModel.hasSelection
                        Accessible.name: text
                        onClicked: tabModel.removeSelected()
                    }
                    Button {
                        objectName: "moveDimensionUp"
                        text: "Move Up"
                        font.pixelSize: 12
                        enabled: tabModel.canMoveUp
                        Accessible.name: text
                        onClicked: tabModel.moveSelected(-1)
                    }
                    Button {
                        objectName: "moveDimensionDown"
                        text: "Move Down"
                        font.pixelSize: 12
                        enabled: tabModel.canMoveDown
                        Accessible.name: text
                        onClicked: tabModel.moveSelected(1)
                    }
                }
                RowLayout {
                    objectName: "participantRow"
                    visible: tabModel.pendingDropNames >= 1
                    Layout.fillWidth: true
                    spacing: 8
                    Warning {
                        symbol: "person.crop.circle.badge.minus"
                        tone: palette.windowText
                        message: tabModel.pendingDropsText
                    }
                    Button {
                        objectName: "removeParticipants"
                        text: "Remove Them…"
                        font.pixelSize: 12
                        Accessible.name: text
                        onClicked: tabModel.confirmingDrops = true
                    }
                }
            }

            // 4: the episode types.
            SettingsSection {
                objectName: "typesSection"
                title: "Episode types (optional)"
                footer: "The Type tab shows a title rule's type when one matches, else the model's answer, else the feed's type: Episode, Bonus, or Trailer."

                Editor {
                    objectName: "typeInstruction"
                    name: "Episode type directions"
                    maximum: 160
                    text: tabModel.typeInstruction
                    onEdited: value => tabModel.typeInstruction = value
                }
                Caption {
                    text: "How to tell what type an episode is, in your words: name the types and what gives each one away, such as “Draft: the title says Draft” or “Book Club: the show notes name the book”. It goes in the prompt, and the model returns one type per episode. It is told that what you say about the title or the show notes counts most, and to infer the type from the transcript only as a last resort. Left empty, the model is not asked."
                }
                Warning {
                    objectName: "typeKeyWarning"
                    visible: tabModel.typeKeyTaken
                    message: "A dimension uses the key episode_type, so these directions are not sent. Give that dimension another key."
                }
                Button {
                    objectName: "titleRulesDisclosure"
                    flat: true
                    text: (tabModel.showingTitleRules ? "▾ " : "▸ ") + "Title rules (no model needed)"
                    Accessible.name: "Title rules (no model needed)"
                    onClicked: tabModel.showingTitleRules = !tabModel.showingTitleRules
                }
                ColumnLayout {
                    visible: tabModel.showingTitleRules
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    spacing: 6
                    Editor {
                        objectName: "typeRules"
                        name: "Title rules"
                        minimum: 44
                        maximum: 140
                        monospaced: true
                        text: tabModel.typeRulesDraft
                        onEdited: value => tabModel.typeRulesDraft = value
                    }
                    ColumnLayout {
                        objectName: "ruleUses"
                        visible: tabModel.ruleUses.length > 0
                        Layout.fillWidth: true
                        spacing: 3
                        Repeater {
                            model: tabModel.ruleUses
                            delegate: RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 6
                                SymbolIcon {
                                    symbol: parent.modelData.typesAny ? "checkmark.circle" : "exclamationmark.triangle"
                                    secondary: parent.modelData.typesAny
                                }
                                Label {
                                    Layout.maximumWidth: implicitWidth
                                    Layout.fillWidth: true
                                    text: parent.modelData.label
                                    textFormat: Text.PlainText
                                    font.weight: Font.Medium
                                    font.pixelSize: 12
                                    elide: Text.ElideMiddle
                                }
                                Label {
                                    text: parent.modelData.use
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: parent.modelData.typesAny ? palette.windowText : root.orange
                                    opacity: parent.modelData.typesAny ? 0.7 : 1
                                }
                                Item { Layout.fillWidth: true }
                            }
                        }
                    }
                    Caption {
                        text: "For a show whose titles say it all, and for episodes not analyzed yet. One rule per line, `Label: text the title contains`, first match wins; e.g. `Mini: FH Mini`. A line without a colon is the label and the text at once. The model never reads these."
                    }
                }
            }

            // 5: the prompt.
            SettingsSection {
                objectName: "promptSection"
                title: "Prompt"
                footer: "The fingerprint covers the prompt, provider, and model. Episodes analyzed with another prompt count as stale; re-running them costs money, so it always asks first. Episodes analyzed with this prompt by another model, as a package's are, or yours from before you chose another, are not stale: they have a blue check, and stay as they are unless you analyze them again."

                Switch {
                    objectName: "useOverride"
                    text: "Use a hand-edited prompt instead"
                    checked: tabModel.usesOverride
                    onToggled: tabModel.usesOverride = checked
                }
                Editor {
                    objectName: "promptOverride"
                    visible: tabModel.usesOverride
                    name: "Hand-edited prompt"
                    minimum: 220
                    maximum: 400
                    monospaced: true
                    text: tabModel.promptOverride
                    onEdited: value => tabModel.promptOverride = value
                }
                Warning {
                    objectName: "unknownKeysWarning"
                    visible: tabModel.usesOverride && tabModel.unknownKeysWarning !== ""
                    message: tabModel.unknownKeysWarning
                }
                Warning {
                    objectName: "typeMissingWarning"
                    visible: tabModel.usesOverride && tabModel.overrideMissesType
                    message: "The hand-edited prompt never mentions episode_type, so the episode type directions are not in it. Turn this off and on again to rebuild the prompt with them."
                }
                Rectangle {
                    visible: !tabModel.usesOverride
                    Layout.fillWidth: true
                    implicitHeight: assembled.implicitHeight + 16
                    radius: 6
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
                    TextEdit {
                        id: assembled
                        objectName: "assembledPrompt"
                        anchors.fill: parent
                        anchors.margins: 8
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: palette.windowText
                        text: tabModel.assembledPrompt
                    }
                }
                LabelledRow {
                    label: "Fingerprint"
                    Label {
                        objectName: "fingerprint"
                        text: tabModel.fingerprint
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        opacity: 0.7
                    }
                }
            }

            // 6: status, estimates and runs.
            SettingsSection {
                objectName: "runSection"
                title: "Run"
                footer: "The sizes are the text the model will read: the prompt above, then each episode's title, date, show notes, and transcript (one line per speaker turn once its speakers are found), cut at the transcript limit. Costs use the provider's list prices."

                RowLayout {
                    objectName: "statusLine"
                    spacing: 8
                    Repeater {
                        model: tabModel.statusParts
                        delegate: Label {
                            required property var modelData
                            text: modelData.text
                            font.pixelSize: 12
                            color: modelData.tone === "blue" ? root.blue : modelData.tone === "orange" ? root.orange
                                                                                                      : palette.windowText
                            opacity: modelData.tone === "secondary" ? 0.7 : 1
                        }
                    }
                }
                Repeater {
                    model: tabModel.estimates
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 2
                        Caption { text: parent.modelData.line }
                        Caption { text: parent.modelData.note; opacity: 0.5 }
                    }
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "analyzeWaiting"
                        text: tabModel.analyzeText
                        enabled: tabModel.analyzeEnabled
                        Accessible.name: text
                        onClicked: tabModel.analyzeWaiting()
                    }
                    Button {
                        objectName: "reanalyzeStale"
                        text: tabModel.reanalyzeText
                        enabled: tabModel.reanalyzeEnabled
                        Accessible.name: text
                        onClicked: tabModel.reanalyzeStale()
                    }
                    Button {
                        objectName: "stopAnalyses"
                        visible: tabModel.analysesRunning
                        text: "Stop"
                        icon.source: "image://symbol/stop.fill"
                        palette.buttonText: "#c62828"
                        Accessible.name: text
                        onClicked: tabModel.stopAnalyses()
                    }
                }
                Caption {
                    objectName: "usageLine"
                    visible: text !== ""
                    text: tabModel.usageLine
                }
            }
        }
    }

    // Confirms sending the stale episodes again; it names their size and cost.
    Dialog {
        objectName: "staleDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        contentWidth: 440
        modal: true
        visible: tabModel.confirmingStale
        title: tabModel.staleDialogTitle
        closePolicy: Popup.CloseOnEscape
        focus: true
        // The keys start on Cancel; Return presses the button that has them.
        onOpened: staleCancel.forceActiveFocus(Qt.TabFocusReason)
        DefaultButtonKey {
            button: staleCancel
        }
        onClosed: tabModel.cancelStale()
        Label {
            width: 440
            text: tabModel.staleMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmStale"
                text: tabModel.staleConfirmText
                Accessible.name: text
                onClicked: tabModel.confirmStale()
            }
            Button {
                id: staleCancel
                objectName: "staleCancel"
                text: "Cancel"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    // Confirms rewriting the analyses without the people on the episode.
    Dialog {
        objectName: "dropsDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        contentWidth: 440
        modal: true
        visible: tabModel.confirmingDrops
        title: tabModel.dropsDialogTitle
        closePolicy: Popup.CloseOnEscape
        focus: true
        // The keys start on Cancel; Return presses the button that has them.
        onOpened: dropsCancel.forceActiveFocus(Qt.TabFocusReason)
        DefaultButtonKey {
            button: dropsCancel
        }
        onClosed: tabModel.confirmingDrops = false
        Label {
            width: 440
            text: "The analysis files are rewritten, as a rename does. Nothing is sent to the model and nothing goes stale. To see the names again you would turn the option off and re-analyze."
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmDrops"
                text: tabModel.dropsButton
                Accessible.name: text
                onClicked: tabModel.removeParticipants()
            }
            Button {
                id: dropsCancel
                objectName: "dropsCancel"
                text: "Cancel"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    DimensionEditorSheet {
        objectName: "dimensionEditorSheet"
        request: tabModel.editingRequest
        onSaved: edited => tabModel.applyEditedDimension(edited)
        onDismissed: tabModel.closeEditor()
    }
}
