import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Doing work for other computers running Velmarin: on or off, the name and
// port, the job kinds run here, the shared secret, pairing and the status.
SettingsSection {
    id: section
    // The network host (appModel.network).
    property QtObject host: null
    property QtObject settings: null
    property QtObject windows: null
    readonly property var status: host && settings
        ? settings.networkStatus(host.lastError, host.phase, host.isServing, host.hasJob ? host.currentJob : ({}),
                                 host.announcement, host.announcementMessage, host.servingPort, host.acceptJobs)
        : ({ text: "", tone: "secondary", detail: "", isJob: false })
    readonly property var kinds: [
        { kind: "transcribe", label: "Transcribe" },
        { kind: "diarize", label: "Find speakers" },
        { kind: "analyze", label: "Analyze" }
    ]

    title: "Network"
    footer: "Paired Velmarins use encrypted connections to send episodes here to transcribe, find speakers, or analyze with this computer's AI keys. A shared secret is required and must match on every computer. Pair this computer from each sender's Network window (Ctrl+Shift+N), then choose which jobs to send."

    CheckBox {
        objectName: "acceptJobs"
        text: "Accept jobs from other Velmarins"
        checked: section.host !== null && section.host.acceptJobs
        onToggled: section.host.acceptJobs = checked
    }
    LabelledRow {
        label: "Name on the network"
        TextField {
            id: nameField
            objectName: "networkNameField"
            Layout.preferredWidth: 240
            Accessible.name: "Name on the network"
            readonly property string problem: section.settings ? section.settings.networkNameProblem(text) : ""
            property bool typed: false
            // Applied like the port: once committed and valid, since every change
            // restarts serving. The host's changes don't overwrite what is being
            // typed, nor a refused name left with its message.
            function apply() {
                if (section.host && problem === "" && text !== section.host.name)
                    section.host.name = text;
            }
            function refresh() {
                if (activeFocus || (typed && problem !== ""))
                    return;
                text = section.host ? section.host.name : "";
                typed = false;
            }
            Component.onCompleted: refresh()
            onTextEdited: typed = true
            onAccepted: apply()
            onActiveFocusChanged: if (!activeFocus) apply()
            Connections {
                target: section.host
                function onChanged() { nameField.refresh(); }
            }
            Connections {
                target: section
                function onHostChanged() { nameField.refresh(); }
            }
        }
    }
    Caption {
        objectName: "nameProblem"
        visible: nameField.typed && nameField.problem !== ""
        color: "#c62828"
        opacity: 1
        text: nameField.problem
    }
    LabelledRow {
        label: "Run here"
        Repeater {
            model: section.kinds
            delegate: CheckBox {
                required property var modelData
                text: modelData.label
                checked: section.host !== null && section.host.acceptedKinds.indexOf(modelData.kind) >= 0
                onToggled: section.host.setKindAccepted(modelData.kind, checked)
            }
        }
    }
    LabelledRow {
        label: "Port"
        TextField {
            id: portField
            objectName: "portField"
            Layout.preferredWidth: 80
            horizontalAlignment: TextInput.AlignRight
            inputMethodHints: Qt.ImhDigitsOnly
            // Digits only, no grouping: 47871, never 47,871. What else is typed
            // stays in the field with its message: a validator would drop the
            // letters of "8o8o" and leave 88.
            readonly property int port: section.settings ? section.settings.typedPort(text) : 0
            readonly property bool valid: port > 0
            Accessible.name: "Port"
            // Applied once committed (Return, or the focus leaving) and valid: a half-typed
            // port would restart serving on it. The host's changes don't overwrite what is
            // being typed, nor a refused number left with its message.
            function apply() {
                if (section.host && valid && port !== section.host.portSetting)
                    section.host.portSetting = port;
            }
            function refresh() {
                if (activeFocus || (text !== "" && !valid))
                    return;
                text = section.host ? String(section.host.portSetting) : "";
            }
            Component.onCompleted: refresh()
            onAccepted: apply()
            onActiveFocusChanged: if (!activeFocus) apply()
            Connections {
                target: section.host
                function onChanged() { portField.refresh(); }
            }
            Connections {
                target: section
                function onHostChanged() { portField.refresh(); }
            }
        }
    }
    Caption {
        objectName: "portProblem"
        visible: !portField.valid && portField.text !== ""
        color: "#c62828"
        opacity: 1
        text: "A port is a whole number from 1 to 65535."
    }
    SharedSecretRow {
        host: section.host
        settings: section.settings
    }
    LabelledRow {
        objectName: "pairingRow"
        visible: section.host !== null && section.host.isServing && section.host.pairingCode !== ""
        label: "Pairing"
        Button {
            text: "Copy Pairing Code"
            onClicked: section.settings.copyText(section.host.pairingCode)
        }
    }
    Caption {
        visible: section.host !== null && section.host.isServing && section.host.pairingCode !== ""
        text: "On the computer sending work, open Network, click Pair beside this computer, and paste this code."
    }
    LabelledRow {
        label: "This computer"
        Label {
            text: section.host ? section.host.hardwareSummary : ""
            textFormat: Text.PlainText
        }
    }
    LabelledRow {
        label: "Status"
        ColumnLayout {
            spacing: 2
            Label {
                id: statusText
                objectName: "networkStatus"
                Layout.alignment: Qt.AlignRight
                Layout.maximumWidth: 380
                horizontalAlignment: Text.AlignRight
                wrapMode: section.status.isJob ? Text.NoWrap : Text.WordWrap
                elide: section.status.isJob ? Text.ElideMiddle : Text.ElideNone
                textFormat: Text.PlainText
                text: section.status.text
                color: section.status.tone === "red" ? "#c62828" : section.status.tone === "orange" ? "#c26a00" : statusText.palette.windowText
                opacity: section.status.tone === "secondary" ? 0.7 : 1
            }
            Label {
                visible: section.status.detail !== ""
                Layout.alignment: Qt.AlignRight
                Layout.maximumWidth: 380
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                opacity: 0.7
                text: section.status.detail
            }
        }
    }
    LabelledRow {
        label: "Other Velmarins"
        Button {
            text: "Open Network Window"
            enabled: section.windows !== null
            onClicked: section.windows.openWindow("network")
        }
    }
}
