pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Step 1: the speech-to-text model, chosen from the catalogue.
ColumnLayout {
    id: page
    property QtObject appModel: null
    // The catalogue rows that offer "Use"; they come with the Settings view-model.
    readonly property var catalogue: appModel && appModel.settings ? appModel.settings.catalogOffersUse : null

    spacing: 14

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: system.placeholderText
        text: "Whisper turns each episode's audio into a transcript on this computer, with nothing sent anywhere. One model file is needed; bigger is more accurate and slower. The one to pick is large-v3-turbo."
    }

    Rectangle {
        objectName: "whisperCatalogue"
        Layout.fillWidth: true
        visible: rows.count > 0
        implicitHeight: list.implicitHeight
        radius: 8
        color: Qt.rgba(system.text.r, system.text.g, system.text.b, 0.05)

        Column {
            id: list
            width: parent.width
            Repeater {
                id: rows
                model: page.catalogue
                delegate: Column {
                    id: entry
                    required property var model
                    required property int index
                    width: list.width
                    Loader {
                        x: 12
                        width: parent.width - 24
                        height: item ? item.implicitHeight + 12 : 0
                        Component.onCompleted: setSource(Qt.resolvedUrl("../../components/WhisperCatalogRow.qml"),
                                                         {appModel: page.appModel, row: entry.model, offersUse: true})
                    }
                    Rectangle {
                        visible: entry.index < rows.count - 1
                        width: parent.width
                        height: 1
                        color: system.mid
                    }
                }
            }
        }
    }

    // A failed download or copy says why here too, not only in Settings.
    StatusLabel {
        objectName: "whisperError"
        Layout.fillWidth: true
        visible: message !== ""
        message: page.appModel && page.appModel.settings ? page.appModel.settings.whisperError : ""
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Qt.application.font.pixelSize - 2
        color: system.placeholderText
        text: "The language is detected per episode. Set one in Settings \u203a Transcription to skip detection."
    }

    SystemPalette { id: system }
}
