pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../sheets"

// Step 3: the AI solutions that tag episodes, and which one is the default.
ColumnLayout {
    id: page
    objectName: "aiProviderPage"
    property QtObject appModel: null
    readonly property QtObject setup: appModel ? appModel.setup : null
    // The chosen solution's id; none when the page opens.
    property string selected: ""

    spacing: 14

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: system.placeholderText
        text: "Tagging episodes along your dimensions (hosts, guests, topics, whatever you define) is done by an AI model. Copy & Paste is already set up: you paste each episode into your own chatbot (ChatGPT, Claude, Gemini) and paste its answer back. That is the way to start, with a few episodes."
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: system.placeholderText
        text: "For a whole podcast, add an AI solution: an API key for a commercial model, which costs a fraction of a penny per episode, or a free model of your own in Ollama. Each podcast can use a different one, chosen in its Analyzer tab."
    }

    Frame {
        Layout.fillWidth: true
        padding: 4
        ListView {
            id: solutions
            objectName: "aiSolutions"
            width: parent.width
            implicitHeight: contentHeight
            interactive: false
            model: page.setup ? page.setup.aiSolutions : []
            delegate: ItemDelegate {
                id: solutionRow
                required property var modelData
                objectName: "setupSolutionRow_" + solutionRow.modelData.id
                width: solutions.width
                highlighted: page.selected === solutionRow.modelData.id
                // A name is shown as typed: "&" is no shortcut marker here.
                contentItem: Label {
                    text: solutionRow.modelData.name + (solutionRow.modelData.isDefault ? "  (default)" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Accessible.name: solutionRow.modelData.name
                onClicked: page.selected = solutionRow.modelData.id
                // As in Settings: an added solution opens in the sheet; the built-in one has nothing to edit.
                onDoubleClicked: {
                    page.selected = solutionRow.modelData.id;
                    if (!solutionRow.modelData.isBuiltIn && solutionSheet.sheet !== null)
                        solutionSheet.begin(solutionRow.modelData.id);
                }
            }
        }
    }

    RowLayout {
        Button {
            objectName: "addSolutionButton"
            text: "Add AI Solution\u2026"
            Accessible.name: text
            enabled: solutionSheet.sheet !== null
            onClicked: solutionSheet.begin("")
        }
        Button {
            objectName: "makeDefaultButton"
            text: "Make Default"
            Accessible.name: text
            enabled: page.setup !== null && page.setup.aiSolutions !== undefined && page.setup.canMakeDefault(page.selected)
            onClicked: page.setup.makeDefaultSolution(page.selected)
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Qt.application.font.pixelSize - 2
        color: system.placeholderText
        text: "Keys live in your login keyring and never in a podcast folder or an exported package."
    }

    SystemPalette { id: system }

    AddAISolutionSheet {
        id: solutionSheet
        objectName: "solutionSheet"
        sheet: page.appModel ? page.appModel.solutions.sheet : null
    }
}
