import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A package being written, or written and waiting to be shown or dismissed.
RowLayout {
    id: exportRow
    property var row: ({})
    property QtObject activity: null
    readonly property bool written: row.written === true
    spacing: 12

    Item { Layout.leftMargin: 14; implicitWidth: 0 }
    SymbolIcon { Layout.preferredWidth: 20; symbol: "shippingbox"; secondary: exportRow.written }

    ColumnLayout {
        visible: !exportRow.written
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        Layout.rightMargin: 14
        spacing: 3
        RowLayout {
            spacing: 4
            Label {
                Layout.maximumWidth: 480
                text: exportRow.row.line || ""
                textFormat: Text.PlainText
                font.weight: Font.Medium
                elide: Text.ElideMiddle
                opacity: 0.7
            }
            Label { text: "·"; opacity: 0.7 }
            TabularText { text: exportRow.row.summary || ""; opacity: 0.7 }
        }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: exportRow.row.determinate !== true
            value: exportRow.row.progress || 0
            Accessible.name: exportRow.row.line || ""
        }
    }

    Label {
        visible: exportRow.written
        Layout.fillWidth: true
        text: exportRow.row.line || ""
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        opacity: 0.7
        ToolTip.visible: pathArea.containsMouse
        ToolTip.text: exportRow.row.tooltip || ""
        MouseArea { id: pathArea; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
    }
    Button {
        visible: exportRow.written
        text: "Show in File Manager"
        Accessible.name: text
        onClicked: exportRow.activity.revealExport(exportRow.row.podcast)
    }
    ToolButton {
        visible: exportRow.written
        Layout.rightMargin: 14
        icon.source: "image://symbol/xmark.circle.fill"
        Accessible.name: "Dismiss"
        ToolTip.visible: hovered
        ToolTip.text: "Dismiss"
        onClicked: exportRow.activity.clearExport(exportRow.row.podcast)
    }
}
