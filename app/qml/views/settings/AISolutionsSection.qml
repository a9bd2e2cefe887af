import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The AI solutions; its last row is the provider log.
SettingsSection {
    id: section
    property QtObject appModel: null

    title: "AI Solutions"

    ProviderLogRow {
        settings: section.appModel ? section.appModel.settings : null
    }
}
