pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../sheets"

// The AI solutions: one row each, the default marked, the buttons that act
// on the selected row, how many analyses run at once; its last row is the
// provider log.
SettingsSection {
    id: section
    property QtObject appModel: null
    readonly property QtObject solutions: appModel ? appModel.solutions : null
    readonly property QtObject sheet: solutions ? solutions.sheet : null
    // The highlighted row's id; view state only.
    property string selected: ""
    readonly property var buttons: solutions && solutions.rows !== undefined ? solutions.buttons(selected)
                                                                               : ({})
    readonly property bool windowShown: Window.window ? Window.window.visible : false

    title: "AI Solutions"
    footer: solutions ? solutions.footer : ""

    function edit(row) {
        if (!row.builtIn && sheet)
            solutionSheet.begin(row.id);
    }

    // "--add-solution" opens the add sheet as soon as the section is shown.
    onWindowShownChanged: if (windowShown && sheet) solutionSheet.beginFromLaunchArguments()

    RowLayout {
        Button {
            objectName: "addSolutionButton"
            text: "Add AI Solution\u2026"
            Accessible.name: text
            enabled: section.sheet !== null
            onClicked: solutionSheet.begin("")
        }
    }

    ColumnLayout {
        objectName: "solutionRows"
        Layout.fillWidth: true
        spacing: 2
        Repeater {
            model: section.solutions ? section.solutions.rows : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                objectName: "solutionRow_" + modelData.id
                Layout.fillWidth: true
                topPadding: 4
                bottomPadding: 4
                leftPadding: 6
                rightPadding: 6
                Accessible.name: modelData.name
                background: Rectangle {
                    radius: 6
                    color: section.selected === row.modelData.id ? Qt.rgba(row.palette.highlight.r, row.palette.highlight.g,
                                                                           row.palette.highlight.b, 0.15)
                                                                 : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        symbol: row.modelData.symbol
                        size: 20
                        secondary: true
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Caption {
                            text: row.modelData.detail
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }
                    }
                    Label {
                        objectName: "defaultBadge"
                        visible: row.modelData.isDefault
                        text: "Default"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        leftPadding: 6
                        rightPadding: 6
                        topPadding: 2
                        bottomPadding: 2
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.rgba(row.palette.highlight.r, row.palette.highlight.g, row.palette.highlight.b, 0.2)
                        }
                    }
                    RowLayout {
                        objectName: "noKeyBadge"
                        visible: row.modelData.noKey
                        spacing: 3
                        SymbolIcon {
                            symbol: "key"
                            size: 12
                        }
                        Label {
                            text: "No key"
                            font.pixelSize: 11
                            color: "#c26a00"
                        }
                    }
                }
                onClicked: section.selected = row.modelData.id
                onDoubleClicked: {
                    section.selected = row.modelData.id;
                    section.edit(row.modelData);
                }
            }
        }
    }

    RowLayout {
        spacing: 8
        Button {
            objectName: "makeDefaultButton"
            text: "Make Default"
            Accessible.name: text
            font.pixelSize: 11
            enabled: section.buttons.makeDefault === true
            onClicked: section.solutions.makeDefault(section.selected)
        }
        Button {
            objectName: "editSolutionButton"
            text: "Edit\u2026"
            Accessible.name: "Edit"
            font.pixelSize: 11
            enabled: section.buttons.edit === true
            onClicked: solutionSheet.begin(section.selected)
        }
        Button {
            objectName: "removeSolutionButton"
            text: "Remove"
            Accessible.name: text
            font.pixelSize: 11
            enabled: section.buttons.remove === true
            // Red only while it can be pressed; disabled it greys like the others.
            palette.buttonText: enabled ? "#c62828" : disabledColors.buttonText
            onClicked: {
                section.solutions.remove(section.selected);
                section.selected = "";
            }
        }
    }

    LabelledRow {
        label: section.solutions ? section.solutions.pickerTitle : ""
        ComboBox {
            id: picker
            objectName: "analysesAtOncePicker"
            model: ["1", "2", "3", "4", "5", "6"]
            currentIndex: section.solutions ? section.solutions.analysesAtOnce - 1 : 3
            Accessible.name: section.solutions ? section.solutions.pickerTitle : "Analyses at once"
            onActivated: index => section.solutions.analysesAtOnce = index + 1
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: section.solutions ? section.solutions.pickerHelp : ""
        }
    }

    ProviderLogRow {
        settings: section.appModel ? section.appModel.settings : null
    }

    SystemPalette {
        id: disabledColors
        colorGroup: SystemPalette.Disabled
    }

    AddAISolutionSheet {
        id: solutionSheet
        objectName: "solutionSheet"
        sheet: section.sheet
    }
}
