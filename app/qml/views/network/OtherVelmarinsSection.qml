import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The other computers: sending on or off, the ones found or added, adding by
// address, scanning, and how long each kind of job may take elsewhere.
SettingsSection {
    id: section
    property QtObject network: null
    signal pairRequested(string id, string name)

    title: "Other Velmarins"
    footer: "Pair each computer using the code from its Settings \u203a Network, then tick the jobs you want to send. Finding a computer sends no shared secret or podcast data. Paired connections are encrypted. Both computers need this version of Velmarin and the same shared secret. A computer service discovery cannot find can be added by address."

    function add() {
        if (section.network.add(addressField.text)) addressField.clear()
    }

    Switch {
        objectName: "sendingSwitch"
        text: "Send work to other Velmarins"
        checked: section.network !== null && section.network.dispatchEnabled
        onToggled: section.network.dispatchEnabled = checked
    }
    RowLayout {
        objectName: "problemLine"
        Layout.fillWidth: true
        visible: section.network !== null && section.network.problem.length > 0
        spacing: 6
        SymbolIcon { symbol: "exclamationmark.triangle" }
        Label {
            Layout.fillWidth: true
            text: section.network ? section.network.problem : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "darkorange"
        }
    }
    RowLayout {
        objectName: "secretProblemLine"
        Layout.fillWidth: true
        visible: section.network !== null && section.network.secretProblem.length > 0
        spacing: 6
        SymbolIcon { symbol: "exclamationmark.triangle" }
        Label {
            Layout.fillWidth: true
            text: section.network ? section.network.secretProblem : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#c62828"
        }
    }
    RowLayout {
        objectName: "guessingLine"
        Layout.fillWidth: true
        visible: section.network !== null && section.network.guessingNotice.length > 0
        spacing: 6
        SymbolIcon { symbol: "exclamationmark.triangle" }
        Label {
            Layout.fillWidth: true
            text: section.network ? section.network.guessingNotice : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
    }
    Label {
        objectName: "emptyListLine"
        visible: text.length > 0
        text: section.network ? section.network.emptyListText : ""
        textFormat: Text.PlainText
        opacity: 0.7
    }
    Repeater {
        model: section.network ? section.network.instances : []
        delegate: RemoteInstanceRow {
            required property var modelData
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            row: modelData
            network: section.network
            onPairRequested: section.pairRequested(modelData.id, modelData.name)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextField {
            id: addressField
            objectName: "addressField"
            // Typed and not yet saved: Escape leaves the window open.
            readonly property bool unsavedEdit: text !== ""
            // Narrower in a narrow window, so Scan Now stays in view.
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            Layout.maximumWidth: 220
            placeholderText: "host or host:port"
            Accessible.name: "Add by address"
            onAccepted: section.add()
        }
        Button {
            objectName: "addButton"
            text: "Add"
            enabled: section.network !== null && section.network.addEnabled(addressField.text)
            onClicked: section.add()
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "lastScan"
            visible: text.length > 0
            text: section.network ? section.network.lastScanText : ""
            textFormat: Text.PlainText
            opacity: 0.7
        }
        Button {
            objectName: "scanNowButton"
            text: "Scan Now"
            onClicked: section.network.scanNow()
        }
    }
    Label {
        objectName: "addressError"
        visible: section.network !== null && section.network.addressError
        text: "Enter a host name or address, with an optional :port."
        font.pixelSize: 11
        color: "red"
    }
    // The pickers go on as many lines as the window's width asks for.
    Flow {
        Layout.fillWidth: true
        spacing: 14
        Label {
            height: deadlineHeight.implicitHeight
            verticalAlignment: Text.AlignVCenter
            text: "Give up after"
        }
        Repeater {
            model: section.network ? section.network.deadlines : []
            delegate: DeadlinePicker {
                required property var modelData
                entry: modelData
                network: section.network
            }
        }
    }
    // The height of one picker, for the label beside them.
    ComboBox { id: deadlineHeight; visible: false }
}
