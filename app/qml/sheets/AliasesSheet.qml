pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../components"

// The alias rules of one dimension: each canonical name with the names that
// map onto it. Edits stay in the sheet until Save, which stores the rules and
// rewrites the stored analyses; every opening starts from the stored rules.
Sheet {
    id: popup
    property QtObject appModel: null
    property string podcastId: ""
    property string dimensionKey: ""
    property string title: ""
    property bool shown: false
    readonly property AliasesSheetModel model: rules
    signal dismissed()

    AliasesSheetModel {
        id: rules
        onFinished: popup.dismissed()
        // The first rule's name, or Add Rule, takes the keys once the rules are read.
        onLoadingChanged: if (!loading && popup.opened) popup.takeFocus(true)
    }

    function begin() {
        rules.begin(appModel, podcastId, dimensionKey);
    }
    // A new rule's name field takes the focus once the list shows it.
    function focusRule(row) {
        list.positionViewAtIndex(row, ListView.End);
        const item = list.itemAtIndex(row);
        if (item)
            item.focusName();
    }

    width: 620
    height: parent ? Math.min(520, parent.height - 16) : 520
    padding: 0
    onShownChanged: {
        if (shown) {
            begin();
            open();
        } else {
            close();
        }
    }
    Component.onCompleted: {
        if (shown) {
            begin();
            open();
        }
    }
    onClosed: if (shown) popup.dismissed()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 4
            Label {
                objectName: "aliasesTitle"
                text: "Aliases for " + popup.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 15
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                opacity: 0.7
                text: "When an analysis returns an alias, the episode is tagged with the canonical name instead. Case, accents, and spacing do not matter. Rename and Merge add rules here too."
            }
        }

        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ContentUnavailable {
                objectName: "noRules"
                anchors.centerIn: parent
                visible: rules.count === 0
                title: "No Rules Yet"
                symbol: "arrow.triangle.merge"
                description: "Merge or rename values in the tab, or add a rule below."
            }

            ListView {
                id: list
                objectName: "ruleList"
                anchors.fill: parent
                visible: rules.count > 0
                clip: true
                model: rules
                ScrollBar.vertical: ScrollBar {}
                // Tab goes name, alias, Add, the aliases' remove buttons, then
                // the rule's delete button: typing on after the name lands in
                // the alias field, never on the button that deletes the rule.
                delegate: Item {
                    id: row
                    required property int index
                    required property string ruleId
                    required property string canonical
                    required property var aliases
                    required property string newAlias
                    required property bool canAdd
                    required property string hint
                    width: ListView.view.width
                    height: column.implicitHeight
                    function focusName() { nameField.forceActiveFocus(); }

                    function removeButtons() {
                        const found = [];
                        for (let i = 0; i < chips.count; ++i) {
                            const chip = chips.itemAt(i);
                            if (chip)
                                found.push(chip.removeButton);
                        }
                        return found;
                    }
                    // From `item`, one step on (or back) in the row's order.
                    function step(item, forward) {
                        const order = [nameField, aliasField, addButton].concat(removeButtons(), [deleteButton])
                            .filter(each => each === item || (each.visible && each.enabled));
                        const at = order.indexOf(item) + (forward ? 1 : -1);
                        if (at < 0 || at >= order.length)
                            return false;
                        order[at].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                        return true;
                    }

                    ColumnLayout {
                        id: column
                        width: parent.width
                        spacing: 8

                        RowLayout {
                            id: nameRow
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 6
                            TextField {
                                id: nameField
                                objectName: "canonicalField"
                                Layout.fillWidth: true
                                placeholderText: "Canonical name"
                                text: row.canonical
                                font.weight: Font.DemiBold
                                onTextEdited: rules.setCanonical(row.index, text)
                                Accessible.name: "Canonical name"
                                Keys.onTabPressed: event => event.accepted = row.step(nameField, true)
                            }
                            // The delete button's place; the button comes last in the Tab order.
                            Item {
                                id: deleteRoom
                                implicitWidth: deleteButton.implicitWidth
                                implicitHeight: deleteButton.implicitHeight
                            }
                        }
                        Label {
                            objectName: "renameHint"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            visible: row.hint.length > 0
                            text: row.hint
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            opacity: 0.7
                        }
                        Flow {
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.bottomMargin: 6
                            spacing: 6
                            Repeater {
                                id: chips
                                model: row.aliases
                                delegate: Rectangle {
                                    id: chip
                                    required property string modelData
                                    readonly property Item removeButton: removeAlias
                                    readonly property color accent: palette.highlight
                                    width: chipRow.implicitWidth + 16
                                    height: chipRow.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(accent.r, accent.g, accent.b, 0.15)
                                    RowLayout {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Label { text: chip.modelData; textFormat: Text.PlainText }
                                        ToolButton {
                                            id: removeAlias
                                            objectName: "removeAlias"
                                            implicitWidth: 18
                                            implicitHeight: 18
                                            padding: 0
                                            icon.source: "image://symbol/xmark.circle.fill"
                                            icon.width: 14
                                            icon.height: 14
                                            opacity: 0.6
                                            Accessible.name: "Remove the alias " + chip.modelData
                                            onClicked: rules.removeAlias(row.index, chip.modelData)
                                            Keys.onTabPressed: event => event.accepted = row.step(removeAlias, true)
                                            Keys.onBacktabPressed: event => event.accepted = row.step(removeAlias, false)
                                        }
                                    }
                                }
                            }
                            Row {
                                spacing: 4
                                TextField {
                                    id: aliasField
                                    objectName: "newAliasField"
                                    width: 180
                                    placeholderText: "Add alias"
                                    text: row.newAlias
                                    onTextEdited: rules.setNewAlias(row.index, text)
                                    readonly property bool ownsReturn: true
                                    onAccepted: rules.addAlias(row.index)
                                    Accessible.name: "Add alias"
                                    Keys.onTabPressed: event => event.accepted = row.step(aliasField, true)
                                    Keys.onBacktabPressed: event => event.accepted = row.step(aliasField, false)
                                }
                                Button {
                                    id: addButton
                                    objectName: "addAlias"
                                    text: "Add"
                                    font.pixelSize: 11
                                    enabled: row.canAdd
                                    Accessible.name: "Add the alias"
                                    onClicked: rules.addAlias(row.index)
                                    Keys.onTabPressed: event => event.accepted = row.step(addButton, true)
                                }
                            }
                        }
                        MenuSeparator { Layout.fillWidth: true; padding: 0 }
                    }

                    // Deletes the rule when clicked or when Return is pressed on it;
                    // Space, which ends a word typed by someone who thinks they
                    // are in a field, does nothing here.
                    ToolButton {
                        id: deleteButton
                        objectName: "deleteRule"
                        x: nameRow.x + deleteRoom.x
                        y: nameRow.y + deleteRoom.y
                        icon.source: "image://symbol/trash"
                        display: AbstractButton.IconOnly
                        ToolTip.visible: hovered
                        ToolTip.text: "Delete this rule (existing analyses keep the canonical name)"
                        Accessible.name: "Delete this rule"
                        onClicked: rules.deleteRule(row.index)
                        Keys.onBacktabPressed: event => event.accepted = row.step(deleteButton, false)
                        Keys.onPressed: event => event.accepted = event.key === Qt.Key_Space
                        Keys.onReleased: event => event.accepted = event.key === Qt.Key_Space
                    }
                }
            }
        }

        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Button {
                objectName: "addRule"
                text: "Add Rule"
                enabled: !rules.loading
                icon.source: "image://symbol/plus"
                Accessible.name: text
                onClicked: {
                    const row = rules.addRule();
                    Qt.callLater(popup.focusRule, row);
                }
            }
            BusyIndicator {
                objectName: "savingSpinner"
                visible: rules.saving
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "aliasesCancel"
                text: "Cancel"
                Accessible.name: text
                onClicked: popup.dismissed()
            }
            Button {
                id: saveButton
                objectName: "aliasesSave"
                text: "Save"
                highlighted: true
                enabled: !rules.saving && !rules.loading
                Accessible.name: text
                onClicked: rules.save()
            }
        }
    }

    // Return saves; in an alias field it adds the alias.
    DefaultButtonKey {
        button: saveButton
    }
}
