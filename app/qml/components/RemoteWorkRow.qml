import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The job this computer runs for another one.
RowLayout {
    id: remoteRow
    property var row: ({})
    property QtObject activity: null
    spacing: 12

    Item { Layout.leftMargin: 14; implicitWidth: 0 }
    SymbolIcon { Layout.preferredWidth: 20; symbol: "network" }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 3
        RowLayout {
            spacing: 4
            Label { text: remoteRow.row.workingFor || ""; textFormat: Text.PlainText; font.weight: Font.Medium; opacity: 0.7 }
            Label { text: "·"; opacity: 0.7 }
            Label {
                Layout.maximumWidth: 420
                text: remoteRow.row.activity || ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                opacity: 0.7
                HoverHandler { id: activityHover }
                ToolTip.visible: activityHover.hovered
                ToolTip.text: remoteRow.row.tooltip || ""
            }
            TabularText {
                visible: (remoteRow.row.tail || "").length > 0
                text: "· " + (remoteRow.row.tail || "")
                opacity: 0.7
                HoverHandler { id: tailHover }
                ToolTip.visible: tailHover.hovered && (remoteRow.row.tailTooltip || "").length > 0
                ToolTip.text: remoteRow.row.tailTooltip || ""
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: remoteRow.row.determinate !== true
            value: remoteRow.row.progress || 0
            Accessible.name: remoteRow.row.activity || ""
        }
    }
    Button {
        Layout.rightMargin: 14
        text: remoteRow.row.declineLabel || "Decline"
        icon.source: "image://symbol/hand.raised"
        enabled: remoteRow.row.declineEnabled !== false
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: "Stop this job here; the computer that sent it will run it elsewhere"
        onClicked: remoteRow.activity.decline()
    }
}
