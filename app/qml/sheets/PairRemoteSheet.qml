import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../components"

// Pairs one other computer by the code copied on it. Every opening starts
// with an empty field and no error; the pairing it starts runs to its end
// even when the sheet is closed meanwhile.
Sheet {
    id: sheet
    property QtObject appModel: null
    property string instanceId: ""
    // Taken when the sheet opens: a rename meanwhile leaves the title alone.
    property string instanceName: ""
    readonly property bool busy: content.item !== null && content.item.pairing.busy

    width: 480
    padding: 24
    closesOnEscape: !busy
    // The code goes in first: the field has the focus as the sheet opens.
    onOpened: if (content.item) content.item.focusCode()

    Loader {
        id: content
        width: parent.width
        focus: true
        active: sheet.opened || sheet.visible
        sourceComponent: ColumnLayout {
            property alias pairing: pairing
            function focusCode() { codeField.forceActiveFocus() }
            spacing: 16

            PairRemoteSheetModel {
                id: pairing
                objectName: "pairRemoteSheetModel"
                appModel: sheet.appModel
                instanceId: sheet.instanceId
                name: sheet.instanceName
                code: codeField.text
                onPaired: sheet.close()
            }
            Label {
                objectName: "pairTitle"
                text: pairing.title
                textFormat: Text.PlainText
                font.pixelSize: 20
            }
            Label {
                Layout.fillWidth: true
                text: "On that computer, open Velmarin's Settings \u203a Network and click Copy Pairing Code. Paste it below. Use the code from that computer itself so you know where your episodes will go."
                wrapMode: Text.WordWrap
            }
            TextField {
                id: codeField
                objectName: "pairingCode"
                Layout.fillWidth: true
                placeholderText: "Pairing code"
                Accessible.name: "Pairing code"
                focus: true
                onAccepted: pairing.pair(text)
                onTextEdited: pairing.codeEdited()
            }
            TextEdit {
                objectName: "pairError"
                Layout.fillWidth: true
                visible: pairing.error.length > 0
                text: pairing.error
                textFormat: Text.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WordWrap
                color: "red"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    visible: pairing.busy
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
                Button {
                    objectName: "pairSheetCancel"
                    text: "Cancel"
                    enabled: !pairing.busy
                    onClicked: sheet.close()
                }
                Button {
                    id: pairButton
                    objectName: "pairSheetButton"
                    text: "Pair"
                    highlighted: true
                    enabled: pairing.canPair
                    onClicked: pairing.pair(codeField.text)
                }
            }
            DefaultButtonKey {
                button: pairButton
            }
        }
    }
}
