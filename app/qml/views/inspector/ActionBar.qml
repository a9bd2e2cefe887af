import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The buttons a tab's rules offer; the folder button shows the file in the
// file manager. A disabled button says below the row what it is missing,
// since a disabled button shows no tooltip.
ColumnLayout {
    id: bar
    property var buttons: []
    signal triggered(string action)

    readonly property string blockedHelp: {
        for (let i = 0; i < buttons.length; ++i) {
            if (!buttons[i].enabled && buttons[i].help !== "") return buttons[i].help
        }
        return ""
    }

    spacing: 4

    // Wraps where the column is too narrow for every button in one line.
    Flow {
        objectName: "actionButtons"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: bar.buttons
            delegate: Button {
                required property var modelData
                objectName: "action_" + modelData.action
                text: modelData.title
                icon.source: modelData.action === "reveal" ? "image://symbol/folder" : ""
                display: modelData.title === "" ? AbstractButton.IconOnly : AbstractButton.TextOnly
                enabled: modelData.enabled
                ToolTip.visible: hovered && modelData.help !== ""
                ToolTip.text: modelData.help
                Accessible.name: modelData.title !== "" ? modelData.title : modelData.help
                // Destructive actions read in red.
                Component.onCompleted: if (modelData.destructive) palette.buttonText = "#c62828"
                onClicked: bar.triggered(modelData.action)
            }
        }
    }
    Label {
        objectName: "blockedHelp"
        visible: bar.blockedHelp !== ""
        Layout.fillWidth: true
        text: bar.blockedHelp
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.6
    }
}
