pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../components"

// Creates or edits one dimension of a podcast's analyzer settings. It never
// touches the settings: Add or Save hands the finished dimension to saved(),
// then the sheet asks to be dismissed. Every request starts afresh from its
// dimension, so nothing typed in a cancelled sheet survives.
Sheet {
    id: popup
    // The request, every input in one value: id (new for each request), isNew,
    // dimension (its stored JSON form), takenKeys and participantLabels. The
    // sheet is shown while it holds one; an empty value closes it.
    property var request: ({})
    readonly property bool shown: holds(popup.request)
    readonly property DimensionEditorModel model: editor
    // The request the editor was started from: a re-read of the same request
    // (another change in the tab) must not wipe what is being typed.
    property string startedId: ""
    signal saved(var dimension)
    signal dismissed()

    function confirm() {
        if (!editor.canSave)
            return;
        const result = editor.commit();
        if (Object.keys(result).length === 0)
            return;
        popup.saved(result);
        popup.dismissed();
    }

    DimensionEditorModel { id: editor }

    width: 560
    height: parent ? Math.min(620, parent.height - 16) : 620
    padding: 0
    firstFocus: labelField
    function holds(value) {
        return value !== null && value !== undefined && value.id !== undefined;
    }
    // Reads `request` itself, not `shown`, whose binding may not have seen the change yet.
    function follow() {
        if (!holds(request)) {
            startedId = "";
            close();
            return;
        }
        if (request.id === startedId)
            return;
        startedId = request.id;
        editor.begin(request.dimension, request.isNew === true, request.takenKeys || [],
                     request.participantLabels || []);
        open();
    }
    onRequestChanged: follow()
    Component.onCompleted: follow()
    // Escape, or closing from outside, cancels.
    onClosed: if (holds(request)) popup.dismissed()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                x: 20
                y: 16
                width: scroller.availableWidth - 40
                spacing: 16

                SettingsSection {
                    objectName: "dimensionSection"
                    title: editor.sectionTitle
                    FieldRow {
                        label: "Label"
                        TextField {
                            id: labelField
                            objectName: "labelField"
                            Layout.fillWidth: true
                            text: editor.label
                            placeholderText: "Guests"
                            onTextEdited: editor.label = text
                            onAccepted: popup.confirm()
                            Accessible.name: "Label"
                        }
                    }
                    FieldRow {
                        label: "Key"
                        TextField {
                            objectName: "keyField"
                            Layout.fillWidth: true
                            text: editor.key
                            placeholderText: editor.keyPlaceholder
                            font.family: "monospace"
                            onTextEdited: editor.key = text
                            onAccepted: popup.confirm()
                            Accessible.name: "Key"
                        }
                    }
                    Caption {
                        objectName: "keyCaption"
                        text: editor.keyCaption
                        color: editor.keyHasProblem ? "red" : palette.windowText
                        opacity: editor.keyHasProblem ? 1 : 0.7
                    }
                    FieldRow {
                        label: "Kind"
                        ComboBox {
                            objectName: "kindPicker"
                            Layout.fillWidth: true
                            textRole: "text"
                            valueRole: "value"
                            model: [
                                { text: "People", value: "people" },
                                { text: "Terms", value: "term" },
                                { text: "Number", value: "number" },
                                { text: "True/False", value: "boolean" }
                            ]
                            currentIndex: indexOfValue(editor.kind)
                            onActivated: editor.kind = currentValue
                            Accessible.name: "Kind"
                        }
                    }
                    Caption { objectName: "kindHelp"; text: editor.kindHelp }
                }

                SettingsSection {
                    title: "What to extract"
                    FieldRow {
                        label: "Instruction"
                        ScrollView {
                            Layout.fillWidth: true
                            // Three lines at first, growing to eight.
                            Layout.preferredHeight: Math.max(3, Math.min(8, instructionArea.lineCount)) * 18 + 14
                            TextArea {
                                id: instructionArea
                                background: Rectangle {
                                    color: palette.base
                                    border.color: palette.mid
                                    radius: 2
                                }
                                objectName: "instructionField"
                                text: editor.instruction
                                placeholderText: editor.instructionPlaceholder
                                wrapMode: TextEdit.Wrap
                                onTextChanged: if (text !== editor.instruction) editor.instruction = text
                                Accessible.name: "Instruction"
                                // Tab goes on through the sheet, as from its fields; no tab characters go in.
                                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            }
                        }
                    }
                    Caption { objectName: "instructionHelp"; text: editor.instructionHelp }
                }

                SettingsSection {
                    objectName: "columnSection"
                    visible: editor.showsMarks
                    title: "In the column"
                    footer: "What the column in the episode list shows. Click the mark to pick an emoji, or type a short word. Empty means the default."
                    MarkRow {
                        objectName: "trueMarkRow"
                        title: "Shown for true"
                        mark: editor.trueMark
                        shownMark: editor.trueMarkShown
                        fallback: editor.defaultTrueMark
                        onEdited: text => editor.trueMark = text
                    }
                    MarkRow {
                        objectName: "falseMarkRow"
                        title: "Shown for false"
                        mark: editor.falseMark
                        shownMark: editor.falseMarkShown
                        fallback: editor.defaultFalseMark
                        onEdited: text => editor.falseMark = text
                    }
                }

                SettingsSection {
                    objectName: "allowlistSection"
                    visible: editor.showsAllowlist
                    title: "Allowed values"
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 60
                        Layout.preferredHeight: Math.max(60, Math.min(180, allowlistArea.contentHeight + 14))
                        Layout.maximumHeight: 180
                        TextArea {
                            id: allowlistArea
                            background: Rectangle {
                                color: palette.base
                                border.color: palette.mid
                                radius: 2
                            }
                            objectName: "allowlistField"
                            text: editor.allowlistText
                            font.family: "monospace"
                            onTextChanged: if (text !== editor.allowlistText) editor.allowlistText = text
                            Accessible.name: "Allowed values"
                            // Tab goes on through the sheet, as from its fields; no tab characters go in.
                            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        textFormat: Text.StyledText
                        font.pixelSize: 11
                        opacity: 0.7
                        text: "Optional. One per line, <tt>value: description</tt>. When set, the model may only pick from these; anything else it returns is dropped."
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Switch {
                        objectName: "speakerSwitch"
                        visible: editor.showsSpeakerSwitch
                        text: "Suggest its names as speakers"
                        checked: editor.suggestsSpeakers
                        onToggled: editor.suggestsSpeakers = checked
                        Accessible.name: text
                    }
                    Caption {
                        visible: editor.showsSpeakerSwitch
                        text: "When naming an episode's speakers, the names this dimension found in that episode are offered. On by default for hosts, guests, and panelists; off for people who are talked about, such as authors."
                    }
                    Switch {
                        objectName: "leaveOutSwitch"
                        visible: editor.showsLeaveOut
                        text: "Leave out the people on the episode"
                        checked: editor.dropsParticipants
                        onToggled: editor.dropsParticipants = checked
                        Accessible.name: text
                    }
                    Caption {
                        objectName: "leaveOutCaption"
                        visible: editor.showsLeaveOut
                        text: editor.leaveOutCaption
                    }
                    Switch {
                        objectName: "columnSwitch"
                        text: "Show as a column in the episode list"
                        checked: editor.showsColumn
                        onToggled: editor.showsColumn = checked
                        Accessible.name: text
                    }
                    Caption { objectName: "columnHelp"; text: editor.columnHelp }
                    Switch {
                        objectName: "hiddenSwitch"
                        text: "Hidden: still extracted, but no tab"
                        checked: editor.isHidden
                        onToggled: editor.isHidden = checked
                        Accessible.name: text
                    }
                }
                Item { implicitHeight: 4 }
            }
        }

        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                text: "Cancel"
                Accessible.name: text
                onClicked: popup.dismissed()
            }
            Button {
                id: confirmButton
                objectName: "confirmButton"
                text: editor.confirmTitle
                highlighted: true
                enabled: editor.canSave
                Accessible.name: text
                onClicked: popup.confirm()
            }
        }
    }

    // A title on the leading side and a control filling the rest.
    component FieldRow: RowLayout {
        id: fieldRow
        property string label
        default property alias content: trailing.data
        Layout.fillWidth: true
        spacing: 8
        Label {
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignTop
            topPadding: 6
            text: fieldRow.label
        }
        RowLayout {
            id: trailing
            Layout.fillWidth: true
            spacing: 8
        }
    }

    // One mark: a button showing it, which picks an emoji for the field, and the field.
    component MarkRow: RowLayout {
        id: row
        property string title
        property string mark
        property string shownMark
        property string fallback
        signal edited(string text)
        Layout.fillWidth: true
        spacing: 8

        Label { text: row.title }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "markButton"
            text: row.shownMark
            font.pixelSize: 20
            Layout.minimumWidth: 36
            flat: true
            ToolTip.visible: hovered
            ToolTip.text: "Pick an emoji"
            Accessible.name: "Pick an emoji"
            onClicked: {
                markField.forceActiveFocus();
                pickerDelay.restart();
            }
        }
        TextField {
            id: markField
            objectName: "markField"
            Layout.preferredWidth: 90
            text: row.mark
            placeholderText: row.fallback
            onTextEdited: row.edited(text)
            onAccepted: popup.confirm()
            Accessible.name: row.title
        }
        Timer {
            id: pickerDelay
            interval: 100
            onTriggered: picker.open()
        }
        EmojiPicker {
            id: picker
            // What is picked is typed into the field at its insertion point.
            onPicked: emoji => {
                const at = markField.cursorPosition;
                row.edited(markField.text.slice(0, at) + emoji + markField.text.slice(at));
                markField.forceActiveFocus();
            }
        }
    }

    // Return confirms; the text areas keep theirs.
    DefaultButtonKey {
        button: confirmButton
    }
}
