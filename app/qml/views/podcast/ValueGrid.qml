import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The values of the dimension (or the episode types) shown by the tab, each
// with its episode count; a click adds it to or takes it from the filter. The
// episodes under it are the ones the filters keep.
ColumnLayout {
    id: grid
    required property QtObject view
    spacing: 8

    ContentUnavailable {
        objectName: "gridEmpty"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 40
        visible: tiles.count === 0
        title: grid.view.gridEmptyTitle
        symbol: "square.grid.2x2"
        description: grid.view.gridEmptyDescription
    }

    RowLayout {
        visible: tiles.count > 0
        Layout.fillWidth: true
        Label {
            text: grid.view.gridTitle
            textFormat: Text.PlainText
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "renameValues"
            text: "Rename…"
            enabled: grid.view.chosenCount > 0
            Accessible.name: "Rename the selected values"
            onClicked: {
                renameField.text = "";
                renameDialog.open();
            }
        }
        // Episodes must carry every chosen value, or any one of them; the type is always any.
        ComboBox {
            visible: grid.view.tabKind === "dimension"
            model: ["Any selected", "All selected"]
            currentIndex: grid.view.gridRequireAll ? 1 : 0
            onActivated: index => grid.view.setGridRequireAll(index === 1)
            Accessible.name: "Match"
        }
    }

    ScrollView {
        visible: tiles.count > 0
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(flow.implicitHeight, 180)
        clip: true
        Flow {
            id: flow
            width: grid.width
            spacing: 6
            Repeater {
                id: tiles
                model: grid.view.values
                delegate: Button {
                    required property string value
                    required property var count
                    required property bool selected
                    text: value + "  " + count
                    checkable: false
                    highlighted: selected
                    Accessible.name: value
                    onClicked: grid.view.toggleValue(value)
                }
            }
        }
    }

    Dialog {
        id: renameDialog
        anchors.centerIn: Overlay.overlay
        modal: true
        title: "Rename or Merge Values"
        standardButtons: Dialog.Save | Dialog.Cancel
        onAccepted: grid.view.renameSelectedValues(renameField.text)
        TextField {
            id: renameField
            width: 300
            placeholderText: "New name"
            Accessible.name: "New name"
        }
    }

    // The episodes the chosen values keep, under the grid.
    EpisodeTable {
        objectName: "gridEpisodeTable"
        visible: tiles.count > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        appModel: grid.view.appModel
        podcastId: grid.view.podcastId
        episodeKeys: grid.view.visibleEpisodeKeys
        selectedKeys: grid.view.selectedEpisodeKeys
        onSelectionEdited: keys => grid.view.setSelectedEpisodeKeys(keys)
        onPlayRequested: (podcast, key) => grid.view.appModel.playback.play(podcast, key)
    }
    Item {
        visible: tiles.count === 0
        Layout.fillHeight: true
    }
}
