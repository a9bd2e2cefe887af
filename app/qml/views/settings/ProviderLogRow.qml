import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The newest failed exchange with a language-model service since launch.
LabelledRow {
    id: logRow
    property QtObject settings: null

    label: "Provider errors"

    ColumnLayout {
        spacing: 4
        Layout.maximumWidth: 400
        TextEdit {
            objectName: "providerHeadline"
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: 400
            readOnly: true
            selectByMouse: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            opacity: 0.7
            text: logRow.settings ? logRow.settings.providerHeadline : ""
        }
        Label {
            objectName: "providerContext"
            visible: text !== ""
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: 400
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.pixelSize: 11
            opacity: 0.5
            text: logRow.settings ? logRow.settings.providerContext : ""
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "copyLast"
                text: "Copy Last"
                font.pixelSize: 11
                enabled: logRow.settings !== null && logRow.settings.canCopyLastProviderError
                onClicked: logRow.settings.copyLastProviderError()
            }
            Button {
                objectName: "revealLog"
                text: "Reveal Log"
                font.pixelSize: 11
                enabled: logRow.settings !== null && logRow.settings.canRevealProviderLog
                onClicked: logRow.settings.revealProviderLog()
            }
        }
    }
}
