import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// A tab's job status: a spinner while it runs here, the turning mark while it
// runs on another computer, else the status symbol in its tint; then the text.
RowLayout {
    id: row
    property var status: ({})
    readonly property InspectorColors colors: InspectorColors {}

    spacing: 6

    BusyIndicator {
        objectName: "statusBusy"
        visible: row.status.busy === true
        running: visible
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
        Accessible.name: "Working"
    }
    SymbolIcon {
        objectName: "statusAway"
        visible: row.status.busy !== true && row.status.away === true
        symbol: "arrow.triangle.2.circlepath"
        RotationAnimation on rotation {
            running: row.status.busy !== true && row.status.away === true
            from: 0
            to: 360
            duration: 1500
            loops: Animation.Infinite
        }
    }
    Rectangle {
        visible: row.status.busy !== true && row.status.away !== true
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        radius: 11
        color: Qt.rgba(0, 0, 0, 0)
        border.width: 2
        border.color: row.colors.tint(row.status.tint || "")
        SymbolIcon {
            anchors.centerIn: parent
            size: 14
            symbol: row.status.icon || ""
        }
    }
    Label {
        objectName: "statusText"
        Layout.fillWidth: true
        text: row.status.text || ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
