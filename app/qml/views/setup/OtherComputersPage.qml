import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Step 4: sharing work with other computers on the network.
ColumnLayout {
    id: page
    property QtObject appModel: null
    property QtObject windows: null
    readonly property QtObject network: appModel ? appModel.network : null
    // The network host's switch; it comes with the host.
    readonly property bool hostAvailable: network !== null && network.acceptJobs !== undefined

    spacing: 14

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: system.placeholderText
        text: "Velmarin on several computers on one network can share the work. The computer with the podcast keeps the queue and hands transcription, speaker finding, and analysis to the others, one job each, then takes the results as if it had done them. Audio and transcripts travel over your network; feed links and API keys never do."
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.bold: true
        text: "These settings are optional. They pay off when there are many episodes to process and more than one computer on the network."
    }

    Frame {
        Layout.fillWidth: true
        padding: 6
        ColumnLayout {
            width: parent.width
            spacing: 10

            Switch {
                objectName: "acceptJobsSwitch"
                text: "Accept jobs from other Velmarins"
                Accessible.name: text
                enabled: page.hostAvailable
                checked: page.network !== null && page.network.acceptsJobs
                onToggled: {
                    page.network.acceptJobs = checked
                    // Keep following the host, which may change it elsewhere.
                    checked = Qt.binding(() => page.network !== null && page.network.acceptsJobs)
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: Qt.application.font.pixelSize - 2
                color: system.placeholderText
                text: "This computer does work for others. What it runs, its name, and the shared secret every computer must share are in Settings \u203a Network; a job it is doing shows in the Activity bar with a Decline button."
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: system.mid }
            Switch {
                objectName: "sendWorkSwitch"
                text: "Send work to other Velmarins"
                Accessible.name: text
                checked: page.network !== null && page.network.dispatchEnabled
                onToggled: {
                    page.appModel.setup.setSendsWork(checked)
                    checked = Qt.binding(() => page.network !== null && page.network.dispatchEnabled)
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: Qt.application.font.pixelSize - 2
                color: system.placeholderText
                text: "This computer hands out jobs. The Network window lists the Velmarins found, what each offers, and the jobs sent out."
            }
            Button {
                text: "Open Network Window"
                Accessible.name: text
                enabled: page.windows !== null && page.windows.hasWindow("network")
                onClicked: page.windows.openWindow("network")
            }
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Qt.application.font.pixelSize - 2
        color: system.placeholderText
        text: "Both are off on one computer alone, and that is fine. On every computer that takes part, the firewall must let Velmarin use the local network."
    }

    SystemPalette { id: system }
}
