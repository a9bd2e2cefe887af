import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One model of the whisper catalogue and what can be done with it now:
// follow or cancel its transfer, download it, use it, remove it. The note
// goes under the whole row: wrapped beside the buttons, its height would
// follow the row's width only after the row had been laid out.
ColumnLayout {
    id: catalogRow
    property QtObject appModel: null
    // One row of a catalogue list (appModel.settings.catalog or catalogOffersUse).
    property var row: ({})
    property bool offersUse: false
    readonly property QtObject settings: appModel ? appModel.settings : null

    Layout.fillWidth: true
    Layout.topMargin: 2
    Layout.bottomMargin: 2
    spacing: 2

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        RowLayout {
            spacing: 6
            Label {
                text: catalogRow.row.name || ""
                textFormat: Text.PlainText
                font.weight: Font.Medium
            }
            Label {
                id: recommendedTag
                visible: catalogRow.row.recommended === true
                text: "recommended"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                leftPadding: 5
                rightPadding: 5
                topPadding: 1
                bottomPadding: 1
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(recommendedTag.palette.highlight.r, recommendedTag.palette.highlight.g,
                                   recommendedTag.palette.highlight.b, 0.15)
                }
            }
        }
        // What can be done goes to the row's right edge.
        Item { Layout.fillWidth: true }

        // Transferring
        ColumnLayout {
            visible: catalogRow.row.state === "transferring"
            spacing: 2
            ProgressBar {
                Layout.preferredWidth: 140
                from: 0
                to: 1
                indeterminate: (catalogRow.row.fraction === undefined ? -1 : catalogRow.row.fraction) < 0
                value: Math.max(0, catalogRow.row.fraction === undefined ? 0 : catalogRow.row.fraction)
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: catalogRow.row.detail || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                opacity: 0.7
            }
        }
        ToolButton {
            visible: catalogRow.row.state === "transferring"
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: "Cancel"
            Accessible.name: "Cancel"
            onClicked: catalogRow.settings.cancelDownload(catalogRow.row.fileName)
        }

        // Installed
        Label {
            visible: catalogRow.row.state === "installed"
            text: catalogRow.row.sizeText || ""
            font.pixelSize: 11
            opacity: 0.7
        }
        StatusLabel {
            visible: catalogRow.row.state === "installed"
                     && (!catalogRow.offersUse || catalogRow.row.use === "inUse")
            kind: "ok"
            message: catalogRow.offersUse ? "In use" : "Installed"
        }
        Button {
            visible: catalogRow.row.state === "installed" && catalogRow.offersUse && catalogRow.row.use === "use"
            text: "Use"
            Accessible.name: "Use " + (catalogRow.row.name || "")
            onClicked: catalogRow.settings.useModel(catalogRow.row.fileName)
        }
        Button {
            visible: catalogRow.row.state === "installed"
            text: "Remove"
            palette.buttonText: "#c62828"
            Accessible.name: "Remove " + (catalogRow.row.name || "")
            onClicked: catalogRow.settings.removeModel(catalogRow.row.fileName)
        }

        // Not installed
        Button {
            objectName: "download_" + (catalogRow.row.fileName || "")
            visible: catalogRow.row.state === "notInstalled"
            text: catalogRow.row.downloadTitle || ""
            highlighted: catalogRow.row.prominent === true
            Accessible.name: text + " " + (catalogRow.row.name || "")
            onClicked: catalogRow.settings.downloadModel(catalogRow.row.fileName)
        }
    }
    Caption {
        visible: text !== ""
        text: catalogRow.row.note || ""
    }
}
