import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../views/network"
import "../sheets"

// The Network window: the other computers running Velmarin, how long work
// sent to them may take, and the work away on them now. It reads the
// application's pool and pipelines and acts only through them.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null

    title: "Network"
    width: 760
    height: 620
    minimumWidth: 640
    minimumHeight: 420

    NetworkWindowModel {
        id: network
        objectName: "networkWindowModel"
        appModel: window.appModel
    }
    // While shown the pool keeps looking for computers.
    onVisibleChanged: network.active = visible

    // Opens the pairing sheet for one computer; each opening starts afresh.
    function showPairing(id, name) {
        pairing.instanceId = id
        pairing.instanceName = name
        pairing.open()
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth - 40
            x: 20
            spacing: 20

            Item { Layout.preferredHeight: 4 }
            OtherVelmarinsSection {
                objectName: "otherVelmarinsSection"
                network: network
                onPairRequested: (id, name) => window.showPairing(id, name)
            }
            SentOutSection {
                objectName: "sentOutSection"
                network: network
            }
            Item { Layout.preferredHeight: 12 }
        }
    }

    PairRemoteSheet {
        id: pairing
        objectName: "pairRemoteSheet"
        appModel: window.appModel
    }
}
