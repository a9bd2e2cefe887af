import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "player"

// The podcasts of the library, one selectable row each, with the player at the bottom.
Item {
    id: sidebar
    required property QtObject mainWindow
    property QtObject appModel: null
    property bool playerShown: true
    signal importRequested()

    // Gives the podcast list the keys.
    function takeKeys() {
        list.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The notice lies over the list, not in it: a list's content is as tall
        // as its rows, so a notice centred there sat above the top, clipped.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "podcastList"
                anchors.fill: parent
                clip: true
                model: sidebar.mainWindow.podcasts
                currentIndex: sidebar.mainWindow.selectedRow
                // The selection lives in the model: the keys write it there.
                keyNavigationEnabled: false
                focus: true
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    const page = Math.max(1, Math.floor(height / (currentItem ? currentItem.height : 40)) - 1)
                    let to = currentIndex
                    if (event.key === Qt.Key_Up) to -= 1
                    else if (event.key === Qt.Key_Down) to += 1
                    else if (event.key === Qt.Key_PageUp) to -= page
                    else if (event.key === Qt.Key_PageDown) to += page
                    else if (event.key === Qt.Key_Home) to = 0
                    else if (event.key === Qt.Key_End) to = count - 1
                    else return
                    event.accepted = true
                    if (count === 0) return
                    to = Math.max(0, Math.min(count - 1, to))
                    sidebar.mainWindow.select(to)
                    positionViewAtIndex(to, ListView.Contain)
                }
                Accessible.role: Accessible.List
                Accessible.name: "Podcasts"
                ScrollBar.vertical: ScrollBar {}

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string title
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    Accessible.name: title
                    // A row takes no focus of its own: the list does, for the keys.
                    onClicked: {
                        list.forceActiveFocus()
                        sidebar.mainWindow.select(index)
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon { symbol: "dot.radiowaves.left.and.right" }
                        Label {
                            objectName: "podcastRowTitle"
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            ContentUnavailable {
                objectName: "noPodcasts"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 320)
                visible: sidebar.mainWindow.libraryEmpty
                title: "No Podcasts"
                symbol: "antenna.radiowaves.left.and.right"
                description: "Add a podcast to get started: one shared at " + sidebar.mainWindow.siteHost
                             + ", or your own favorite from its feed."
                Button {
                    text: "Add Podcast…"
                    Accessible.name: text
                    onClicked: sidebar.mainWindow.addPodcast()
                }
                Button {
                    text: "Import Package…"
                    Accessible.name: text
                    onClicked: sidebar.importRequested()
                }
            }
        }

        // The sidebar player: shows nothing while no episode plays.
        SidebarPlayer {
            objectName: "sidebarPlayer"
            Layout.fillWidth: true
            appModel: sidebar.appModel
            visible: hasItem
        }
    }
}
