import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Every model of the whisper catalogue, installed or not.
SettingsSection {
    id: section
    property QtObject appModel: null

    title: "Available models"
    footer: "Models come from the whisper.cpp project on Hugging Face and are shared by every podcast. Bigger is more accurate and slower; large-v3-turbo transcribes an hour of audio in a few minutes on a recent computer."

    Repeater {
        model: section.appModel ? section.appModel.settings.catalog : null
        delegate: WhisperCatalogRow {
            required property var model
            row: model
            appModel: section.appModel
            offersUse: false
        }
    }
}
