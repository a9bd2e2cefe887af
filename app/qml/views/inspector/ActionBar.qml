import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The buttons a tab's rules offer; the folder button shows the file in the file manager.
RowLayout {
    id: bar
    property var buttons: []
    signal triggered(string action)

    spacing: 8

    Repeater {
        model: bar.buttons
        delegate: Button {
            required property var modelData
            objectName: "action_" + modelData.action
            text: modelData.title
            icon.source: modelData.action === "reveal" ? "image://symbol/folder" : ""
            enabled: modelData.enabled
            // Destructive actions read in red.
            Component.onCompleted: if (modelData.destructive) palette.buttonText = "#c62828"
            ToolTip.visible: hovered && modelData.help !== ""
            ToolTip.text: modelData.help
            Accessible.name: modelData.title !== "" ? modelData.title : modelData.help
            onClicked: bar.triggered(modelData.action)
        }
    }
    Item { Layout.fillWidth: true }
}
