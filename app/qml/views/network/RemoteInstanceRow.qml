import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One other computer: who it is, its hardware and offers, the kinds sent to
// it, its state and our jobs there; pairing, forgetting and removing.
RowLayout {
    id: rowView
    // One of NetworkWindowModel.instances.
    property var row: ({})
    property QtObject network: null
    signal pairRequested()
    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 3

        RowLayout {
            spacing: 6
            Label {
                objectName: "instanceName"
                text: rowView.row.name || ""
                textFormat: Text.PlainText
                font.weight: Font.Medium
            }
            Label {
                visible: (rowView.row.appVersion || "").length > 0
                text: rowView.row.appVersion || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                opacity: 0.7
            }
            Label {
                id: badge
                objectName: "versionBadge"
                visible: (rowView.row.versionNote || "").length > 0
                readonly property color tint: rowView.row.versionNote === "update" ? "darkorange" : palette.highlight
                text: rowView.row.versionNote || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                leftPadding: 6
                rightPadding: 6
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.18)
                }
            }
            Label {
                visible: (rowView.row.address || "").length > 0
                text: rowView.row.address || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.family: "monospace"
                opacity: 0.7
            }
        }
        Label {
            visible: (rowView.row.hardware || "").length > 0
            text: rowView.row.hardware || ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            opacity: 0.7
        }
        Label {
            objectName: "offersLine"
            Layout.fillWidth: true
            visible: (rowView.row.offers || "").length > 0
            text: rowView.row.offers || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            opacity: 0.7
        }
        RowLayout {
            spacing: 6
            Label { text: "Send here:"; opacity: 0.7 }
            Repeater {
                model: rowView.row.sends || []
                delegate: CheckBox {
                    required property var modelData
                    objectName: "send-" + modelData.kind
                    text: modelData.label
                    checked: modelData.checked
                    enabled: modelData.enabled
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.help
                    onToggled: rowView.network.setSends(rowView.row.id, modelData.kind, checked)
                }
            }
        }
        TextEdit {
            objectName: "stateLine"
            Layout.fillWidth: true
            visible: rowView.row.stateTone === "error"
            text: visible ? rowView.row.stateText : ""
            textFormat: Text.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: "red"
        }
        Label {
            visible: (rowView.row.lastAnswered || "").length > 0
            text: rowView.row.lastAnswered || ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            opacity: 0.7
        }
        Label {
            objectName: "stateText"
            Layout.fillWidth: true
            visible: rowView.row.stateTone !== "error"
            text: visible ? rowView.row.stateText : ""
            textFormat: Text.PlainText
            elide: rowView.row.stateElides ? Text.ElideMiddle : Text.ElideNone
            maximumLineCount: 1
            font.pixelSize: 11
            opacity: rowView.row.stateTone === "secondary" ? 0.7 : 1.0
        }
        Repeater {
            model: rowView.row.jobs || []
            delegate: OutstandingJobLine {
                required property var modelData
                Layout.fillWidth: true
                job: modelData
            }
        }
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignTop | Qt.AlignRight
        spacing: 4
        Button {
            objectName: "pairButton"
            Layout.alignment: Qt.AlignRight
            text: rowView.row.pairTitle || ""
            enabled: rowView.row.pairEnabled === true
            onClicked: rowView.pairRequested()
        }
        Button {
            objectName: "forgetButton"
            Layout.alignment: Qt.AlignRight
            visible: rowView.row.paired === true
            text: "Forget Pairing"
            onClicked: rowView.network.forgetPairing(rowView.row.id)
        }
    }
    Button {
        objectName: "removeButton"
        Layout.alignment: Qt.AlignTop
        visible: (rowView.row.manualAddress || "").length > 0
        text: "Remove"
        onClicked: rowView.network.removeManual(rowView.row.manualAddress)
    }
}
