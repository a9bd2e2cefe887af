pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../components"

// Asks for one new name for the values of a dimension: a rename for one
// value, a merge for several. It only collects the name: committed() hands it
// on, and the rename runs after the sheet has closed.
Sheet {
    id: popup
    property bool shown: false
    // The values to rename and the name proposed for them.
    property var values: []
    property string suggested: ""
    readonly property RenameSheetModel model: sheet
    signal committed(string name)
    signal dismissed()

    function save() {
        if (sheet.save())
            popup.dismissed();
    }

    RenameSheetModel {
        id: sheet
        onCommitted: name => popup.committed(name)
    }

    width: 400
    padding: 20
    firstFocus: nameField
    onShownChanged: {
        if (shown) {
            sheet.begin(values, suggested);
            open();
        } else {
            close();
        }
    }
    Component.onCompleted: {
        if (shown) {
            sheet.begin(values, suggested);
            open();
        }
    }
    onClosed: if (shown) popup.dismissed()

    ColumnLayout {
        width: parent.width
        spacing: 12

        Label {
            objectName: "renameTitle"
            text: sheet.title
            font.bold: true
            font.pixelSize: 15
            Accessible.role: Accessible.Heading
        }
        Column {
            objectName: "renameValues"
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: sheet.values
                delegate: Label {
                    required property string modelData
                    width: parent.width
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    opacity: 0.7
                }
            }
        }
        TextField {
            id: nameField
            objectName: "renameField"
            Layout.fillWidth: true
            placeholderText: "New name"
            text: sheet.name
            onTextEdited: sheet.name = text
            onAccepted: popup.save()
            Accessible.name: "New name"
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            opacity: 0.7
            text: "Every episode's analysis file is rewritten, and the rename is remembered so a later re-analysis lands on the same name."
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "renameCancel"
                text: "Cancel"
                Accessible.name: text
                onClicked: popup.dismissed()
            }
            Button {
                id: confirmButton
                objectName: "renameConfirm"
                text: sheet.buttonTitle
                highlighted: true
                enabled: sheet.canConfirm
                Accessible.name: text
                onClicked: popup.save()
            }
        }
    }

    DefaultButtonKey {
        button: confirmButton
    }
}
