pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// Adds or edits one AI solution: an introduction to the three kinds, then
// the provider's set-up page (key or server, help, model, effort, name).
Sheet {
    id: popup
    // The sheet's model; the popup shows while it is open for a request made here.
    property QtObject sheet: null
    // Settings and the setup window each have a popup over the one sheet model.
    property bool requested: false
    readonly property bool shown: requested && sheet !== null && sheet.open

    // A new sheet: "" adds a solution, an id edits that one.
    function begin(solutionId) {
        requested = true;
        sheet.begin(solutionId);
        if (!sheet.open)
            requested = false;
    }
    // "--add-solution" among the launch arguments.
    function beginFromLaunchArguments() {
        requested = true;
        sheet.beginFromLaunchArguments();
        if (!sheet.open)
            requested = false;
    }
    readonly property bool setupStage: sheet !== null && sheet.stage === "setup"

    width: 620
    // Held inside a smaller window; the page scrolls.
    height: parent ? Math.min(640, parent.height - 16) : 640
    padding: 0
    // The chosen provider takes the keys on the introduction, the page's first field on the set-up page.
    firstFocus: setupStage ? null : providerChoice.checkedButton
    // A key pasted and not checked yet would be lost.
    unsavedEdit: setupStage && sheet !== null && sheet.showsPasteRow && sheet.keyDraft !== ""
    onSetupStageChanged: if (opened) Qt.callLater(popup.takeFocus, true)
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    // Escape or any other way of closing ends the sheet without saving.
    onClosed: if (shown) sheet.close()
    // The request made here ends with the sheet, however it ended.
    Connections {
        target: popup.sheet
        function onChanged() {
            if (!popup.sheet.open)
                popup.requested = false;
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                x: 24
                y: 24
                width: scroller.availableWidth - 48
                spacing: 14

                // ---- Introduction
                ColumnLayout {
                    objectName: "introPage"
                    visible: !popup.setupStage
                    Layout.fillWidth: true
                    spacing: 14
                    Label {
                        text: "Add an AI Solution"
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "To do deep custom analysis of podcasts, set up an AI solution. The most effective and easiest to manage is an API key from a commercial AI model, like ChatGPT or Anthropic's Claude. More advanced models can weigh the analysis rules you create more carefully, but cost much more. We have found that ChatGPT 6 Luna is very good at extracting dimensions, and can process podcasts for fractions of a penny per episode."
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "If you don't want to spend money on a commercial model, you can set up a local model on your computer or local network, using Ollama. This is free to use, but you need a pretty powerful computer and you'll have to test out a few different local models. If you like tinkering with local AI, this can be a good solution, especially if you plan to build a library of many large podcasts and improve your rules over time."
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "Finally, if you just want to play around with a few episodes of a podcast using your chatbot account, whether it is Claude, ChatGPT, Gemini, or whatever, there is Copy & Paste. It is already set up. When you run the analyzer, it asks you to tap a button, go to your chatbot, paste, copy the answer (most chatbots have a copy button right on their response), and come back to Velmarin and click Paste. That's it! It would be tedious for more than a few dozen episodes, but it works."
                    }
                    ColumnLayout {
                        Layout.topMargin: 4
                        spacing: 2
                        Label {
                            text: "Add"
                        }
                        Repeater {
                            id: providerChoice
                            readonly property Item checkedButton: {
                                for (let row = 0; row < count; ++row) {
                                    const button = itemAt(row);
                                    if (button && button.checked)
                                        return button;
                                }
                                return null;
                            }
                            // The arrows move the choice, as in a desktop's radio group.
                            function step(row, by) {
                                const next = itemAt((row + by + count) % count);
                                next.forceActiveFocus(Qt.TabFocusReason);
                                popup.sheet.provider = next.modelData.value;
                            }
                            model: [{
                                    "text": "OpenAI (ChatGPT models), with an API key",
                                    "value": "openAI"
                                }, {
                                    "text": "Anthropic (Claude models), with an API key",
                                    "value": "anthropic"
                                }, {
                                    "text": "Ollama, a free model on this computer or your network",
                                    "value": "ollama"
                                }]
                            delegate: RadioButton {
                                required property var modelData
                                required property int index
                                objectName: "provider_" + modelData.value
                                text: modelData.text
                                Accessible.name: text
                                // The group is one stop of the Tab chain: the chosen one (and the
                                // one with the keys, which Qt won't take out of the chain).
                                activeFocusOnTab: checked || activeFocus
                                checked: popup.sheet !== null && popup.sheet.provider === modelData.value
                                onToggled: if (checked) popup.sheet.provider = modelData.value
                                Keys.onUpPressed: providerChoice.step(index, -1)
                                Keys.onLeftPressed: providerChoice.step(index, -1)
                                Keys.onDownPressed: providerChoice.step(index, 1)
                                Keys.onRightPressed: providerChoice.step(index, 1)
                            }
                        }
                    }
                }

                // ---- Set-up page
                ColumnLayout {
                    objectName: "setupPage"
                    visible: popup.setupStage
                    Layout.fillWidth: true
                    spacing: 14

                    Label {
                        objectName: "setupTitle"
                        Layout.fillWidth: true
                        text: popup.sheet ? popup.sheet.title : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                    }

                    // The key of a provider that needs one.
                    GroupBox {
                        objectName: "keyBox"
                        visible: popup.sheet !== null && popup.sheet.keyed
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 8
                            ColumnLayout {
                                visible: popup.sheet !== null && popup.sheet.showsPasteRow
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    textFormat: Text.PlainText
                                    text: popup.sheet ? popup.sheet.pasteKeyText : ""
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    TextField {
                                        id: keyField
                                        objectName: "keyField"
                                        Layout.fillWidth: true
                                        echoMode: TextInput.Password
                                        placeholderText: popup.sheet ? popup.sheet.keyPlaceholder : ""
                                        Accessible.name: "API key"
                                        text: popup.sheet ? popup.sheet.keyDraft : ""
                                        onTextEdited: popup.sheet.keyDraft = text
                                        readonly property bool ownsReturn: true
                                        onAccepted: popup.sheet.saveKey()
                                    }
                                    Button {
                                        objectName: "checkKeyButton"
                                        text: popup.sheet && popup.sheet.listing ? "Checking\u2026" : "Check Key"
                                        Accessible.name: "Check Key"
                                        enabled: popup.sheet !== null && popup.sheet.canCheckKey
                                        onClicked: popup.sheet.saveKey()
                                    }
                                }
                            }
                            ColumnLayout {
                                visible: popup.sheet !== null && !popup.sheet.showsPasteRow
                                Layout.fillWidth: true
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    SymbolIcon {
                                        symbol: "checkmark.circle.fill"
                                    }
                                    Label {
                                        objectName: "savedKeyLabel"
                                        Layout.fillWidth: true
                                        text: popup.sheet ? popup.sheet.savedKeyText : ""
                                        color: "#2e8b3e"
                                        wrapMode: Text.WordWrap
                                    }
                                    Button {
                                        objectName: "replaceKeyButton"
                                        text: "Replace Key\u2026"
                                        Accessible.name: "Replace Key"
                                        onClicked: popup.sheet.replaceKey()
                                    }
                                    Button {
                                        objectName: "removeKeyButton"
                                        text: "Remove Key"
                                        Accessible.name: text
                                        palette.buttonText: "#c62828"
                                        onClicked: popup.sheet.removeKey()
                                    }
                                }
                                Caption {
                                    text: popup.sheet ? popup.sheet.oneKeyText : ""
                                }
                            }
                            TextField {
                                objectName: "workspaceField"
                                visible: popup.sheet !== null && popup.sheet.provider === "anthropic"
                                Layout.fillWidth: true
                                font.family: "monospace"
                                placeholderText: "wrkspc_\u2026 (only for keys not scoped to one workspace)"
                                Accessible.name: "Workspace ID"
                                text: popup.sheet ? popup.sheet.workspaceID : ""
                                onTextEdited: popup.sheet.workspaceID = text
                            }
                            TextEdit {
                                objectName: "keyError"
                                visible: text !== ""
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WordWrap
                                textFormat: Text.PlainText
                                color: "#c62828"
                                text: popup.sheet ? popup.sheet.listError : ""
                            }
                        }
                    }

                    // The local model server's address.
                    GroupBox {
                        objectName: "ollamaBox"
                        visible: popup.sheet !== null && !popup.sheet.keyed
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 8
                            Label {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: "Where Ollama runs: this computer, unless you run it on another computer on your network."
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                TextField {
                                    id: serverField
                                    objectName: "serverField"
                                    Layout.fillWidth: true
                                    placeholderText: popup.sheet ? popup.sheet.endpointPlaceholder : ""
                                    Accessible.name: "Server"
                                    text: popup.sheet ? popup.sheet.endpoint : ""
                                    onTextEdited: popup.sheet.endpoint = text
                                    readonly property bool ownsReturn: true
                                    onAccepted: popup.sheet.listModels()
                                }
                                Button {
                                    objectName: "findModelsButton"
                                    text: popup.sheet && popup.sheet.listing ? "Looking\u2026" : "Find Models"
                                    Accessible.name: "Find Models"
                                    enabled: popup.sheet !== null && !popup.sheet.listing
                                    onClicked: popup.sheet.listModels()
                                }
                            }
                            TextEdit {
                                objectName: "serverError"
                                visible: text !== ""
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WordWrap
                                textFormat: Text.PlainText
                                color: "#c62828"
                                text: popup.sheet ? popup.sheet.listError : ""
                            }
                        }
                    }

                    // A prompt for any chatbot that walks the user through the set-up.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Button {
                            id: helpToggle
                            objectName: "helpToggle"
                            flat: true
                            checkable: true
                            text: (checked ? "\u25BE " : "\u25B8 ") + (popup.sheet ? popup.sheet.helpTitle : "")
                            Accessible.name: popup.sheet ? popup.sheet.helpTitle : "Help"
                        }
                        ColumnLayout {
                            visible: helpToggle.checked
                            Layout.fillWidth: true
                            spacing: 8
                            Caption {
                                text: "Copy this into ChatGPT, Claude, Gemini, or whatever chatbot you use, and it will walk you through it and answer your questions."
                            }
                            TextArea {
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WordWrap
                                textFormat: Text.PlainText
                                padding: 8
                                text: helpToggle.checked && popup.sheet ? popup.sheet.helpPrompt() : ""
                            }
                            Button {
                                text: "Copy for Your Chatbot"
                                Accessible.name: text
                                onClicked: popup.sheet.copyHelp()
                            }
                        }
                    }

                    // Model, effort, name and the default switch.
                    GroupBox {
                        objectName: "modelBox"
                        visible: popup.sheet !== null && popup.sheet.showsModelBox
                        Layout.fillWidth: true
                        GridLayout {
                            width: parent.width
                            columns: 2
                            columnSpacing: 10
                            rowSpacing: 10

                            Label {
                                text: "Model"
                            }
                            ComboBox {
                                id: modelChoice
                                objectName: "modelChoice"
                                visible: popup.sheet !== null && popup.sheet.models.length > 0
                                Layout.fillWidth: true
                                model: popup.sheet ? popup.sheet.modelChoices : []
                                currentIndex: popup.sheet ? popup.sheet.modelChoices.indexOf(popup.sheet.modelName) : -1
                                Accessible.name: "Model"
                                onActivated: index => popup.sheet.modelName = popup.sheet.modelChoices[index]
                            }
                            TextField {
                                objectName: "modelField"
                                visible: !modelChoice.visible
                                Layout.fillWidth: true
                                placeholderText: popup.sheet ? popup.sheet.defaultModel : ""
                                Accessible.name: "Model"
                                text: popup.sheet ? popup.sheet.modelName : ""
                                onTextEdited: popup.sheet.modelName = text
                            }
                            Item {
                                visible: modelChoice.visible
                                implicitWidth: 1
                            }
                            Caption {
                                visible: modelChoice.visible
                                text: popup.sheet ? popup.sheet.modelHint : ""
                            }

                            Label {
                                visible: effortChoice.visible
                                text: "Effort"
                            }
                            ComboBox {
                                id: effortChoice
                                objectName: "effortChoice"
                                visible: popup.sheet !== null && popup.sheet.keyed
                                Layout.fillWidth: true
                                model: popup.sheet ? popup.sheet.effortChoices : []
                                textRole: "text"
                                valueRole: "value"
                                currentIndex: popup.sheet ? indexOfValue(popup.sheet.effort) : -1
                                Accessible.name: "Effort"
                                onActivated: popup.sheet.effort = currentValue
                            }
                            Item {
                                visible: effortChoice.visible
                                implicitWidth: 1
                            }
                            Caption {
                                visible: effortChoice.visible
                                text: "How hard the model thinks before it answers. Low is plenty for tagging episodes, and costs least."
                            }

                            Label {
                                text: "Name"
                            }
                            TextField {
                                objectName: "nameField"
                                Layout.fillWidth: true
                                placeholderText: popup.sheet ? popup.sheet.suggestedName : ""
                                Accessible.name: "Name"
                                text: popup.sheet ? popup.sheet.name : ""
                                onTextEdited: popup.sheet.name = text
                            }

                            Switch {
                                objectName: "defaultSwitch"
                                Layout.columnSpan: 2
                                text: "Make this the default for new podcasts"
                                Accessible.name: text
                                checked: popup.sheet !== null && popup.sheet.makeDefault
                                onToggled: popup.sheet.makeDefault = checked
                            }
                        }
                    }
                }
                Item {
                    implicitHeight: 10
                }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
            padding: 0
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            Button {
                objectName: "backButton"
                visible: popup.setupStage && popup.sheet !== null && !popup.sheet.editing
                text: "Back"
                Accessible.name: text
                onClicked: popup.sheet.back()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "cancelButton"
                text: "Cancel"
                Accessible.name: text
                onClicked: popup.sheet.close()
            }
            Button {
                id: continueButton
                objectName: "continueButton"
                visible: !popup.setupStage
                text: "Continue"
                Accessible.name: text
                highlighted: true
                onClicked: popup.sheet.startSetup()
            }
            Button {
                id: saveButton
                objectName: "saveButton"
                visible: popup.setupStage
                text: "Save"
                Accessible.name: text
                highlighted: true
                enabled: popup.sheet !== null && popup.sheet.canSave
                onClicked: popup.sheet.save()
            }
        }
    }

    // Return continues, then saves; in the key and server fields it checks them first.
    DefaultButtonKey {
        button: continueButton
    }
    DefaultButtonKey {
        button: saveButton
    }
}
