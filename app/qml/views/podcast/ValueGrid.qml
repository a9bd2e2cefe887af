pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"
import "../../sheets"

// The values of the dimension (or the episode types) shown by the tab, each
// with its episode count; a click adds it to or takes it from the filter.
// Renames, merges and the alias rules start here. The episodes under it are
// the ones every filter keeps.
SplitView {
    id: grid
    required property QtObject view
    orientation: Qt.Vertical

    // The values a rename or merge works on while its sheet shows.
    property var renaming: []
    property bool showingAliases: false
    readonly property bool typeTab: view.tabKind === "type"
    // The podcast view's sort order of its episode tables.
    property int sortColumn: 1
    property bool sortReversed: true
    signal sortEdited(int column, bool reversed)

    function startRename(names) {
        renameSheet.values = names;
        renameSheet.suggested = grid.view.suggestedName(names);
        grid.renaming = names;
    }

    ColumnLayout {
        SplitView.minimumHeight: 160
        SplitView.preferredHeight: 260
        spacing: 0
        clip: true

        // The controls: the filter, its order and match mode, then the counts
        // and actions, which go to a second line in a narrow pane.
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 10

            RowLayout {
                spacing: 10
                TextField {
                    objectName: "gridFilter"
                    Layout.preferredWidth: 200
                    placeholderText: "Filter " + grid.view.gridTitle.toLowerCase()
                    text: grid.view.gridQuery
                    onTextChanged: if (text !== grid.view.gridQuery) grid.view.gridQuery = text
                    Accessible.name: "Filter values"
                }
                // Sort: by count or by name.
                RowLayout {
                    objectName: "gridSort"
                    spacing: 0
                    CompactButton {
                        text: "By count"
                        checkable: true
                        checked: !grid.view.gridSortByName
                        onClicked: grid.view.gridSortByName = false
                        Accessible.name: "Sort by count"
                    }
                    CompactButton {
                        text: "By name"
                        checkable: true
                        checked: grid.view.gridSortByName
                        onClicked: grid.view.gridSortByName = true
                        Accessible.name: "Sort by name"
                    }
                }
                // Match: only while two or more values are chosen. Every episode
                // has one type, so the Type tab always matches any of them. Its
                // room is kept while it is hidden, so that choosing a value never
                // wraps the controls and moves the tiles under the pointer.
                RowLayout {
                    id: match
                    objectName: "gridMatch"
                    readonly property bool shown: grid.view.chosenCount >= 2
                    visible: !grid.typeTab
                    opacity: shown ? 1 : 0
                    enabled: shown
                    spacing: 0
                    ToolTip.visible: matchHover.hovered
                    ToolTip.text: "Any: episodes with at least one selected value. All: episodes with every selected value."
                    HoverHandler { id: matchHover }
                    CompactButton {
                        text: "Any selected"
                        checkable: true
                        checked: !grid.view.gridRequireAll
                        onClicked: grid.view.setGridRequireAll(false)
                        Accessible.name: text
                        Accessible.ignored: !match.shown
                    }
                    CompactButton {
                        text: "All selected"
                        checkable: true
                        checked: grid.view.gridRequireAll
                        onClicked: grid.view.setGridRequireAll(true)
                        Accessible.name: text
                        Accessible.ignored: !match.shown
                    }
                }
            }
            RowLayout {
                spacing: 10
                Label {
                    objectName: "gridValueCount"
                    text: grid.view.gridValueCountText
                    opacity: 0.7
                }
                // Hidden with its room kept, as the match buttons are.
                CompactButton {
                    objectName: "gridClear"
                    readonly property bool shown: grid.view.chosenCount > 0
                    opacity: shown ? 1 : 0
                    enabled: shown
                    text: "Clear"
                    font.pixelSize: 11
                    Accessible.name: "Clear the selected values"
                    Accessible.ignored: !shown
                    onClicked: grid.view.clearGridSelection()
                }
                CompactButton {
                    objectName: "gridRename"
                    text: "Rename…"
                    font.pixelSize: 11
                    enabled: grid.view.chosenCount === 1
                    ToolTip.visible: hovered
                    ToolTip.text: "Give the selected value a new name; the old one becomes an alias of it"
                    Accessible.name: "Rename the selected value"
                    onClicked: grid.startRename(grid.view.chosenValues)
                }
                CompactButton {
                    id: mergeButton
                    objectName: "gridMerge"
                    // As wide as "Merge 99…" at least: the count in its title does not move the row either.
                    implicitWidth: Math.max(implicitContentWidth, mergeMetrics.advanceWidth("Merge 99…"))
                                   + leftPadding + rightPadding
                    FontMetrics { id: mergeMetrics; font: mergeButton.font }
                    text: grid.view.gridMergeTitle
                    font.pixelSize: 11
                    enabled: grid.view.chosenCount >= 2
                    ToolTip.visible: hovered
                    ToolTip.text: "Fold the selected values into one name; the others become aliases of it"
                    Accessible.name: "Merge the selected values"
                    onClicked: grid.startRename(grid.view.chosenValues)
                }
                CompactButton {
                    objectName: "gridAliases"
                    text: "Aliases…"
                    font.pixelSize: 11
                    ToolTip.visible: hovered
                    ToolTip.text: "Review and edit the names that map onto a canonical one for this dimension"
                    Accessible.name: "Aliases"
                    onClicked: grid.showingAliases = true
                }
            }
        }

        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ContentUnavailable {
                objectName: "gridEmpty"
                anchors.centerIn: parent
                visible: grid.view.gridValueCount === 0
                title: grid.view.gridEmptyTitle
                symbol: "square.grid.2x2"
                description: grid.view.gridEmptyDescription
            }
            ContentUnavailable {
                objectName: "gridNoResults"
                anchors.centerIn: parent
                visible: grid.view.gridValueCount > 0 && tiles.count === 0
                title: "No Results for \u201C" + grid.view.gridQuery + "\u201D"
                symbol: "magnifyingglass"
                description: "Check the spelling or try a new search."
            }

            GridView {
                id: tiles
                objectName: "gridTiles"
                anchors.fill: parent
                anchors.margins: 12
                visible: count > 0
                clip: true
                model: grid.view.values
                ScrollBar.vertical: ScrollBar {}
                // Adaptive columns, each 170 to 320 wide, 8 apart.
                readonly property int columns: Math.max(1, Math.floor((width + 8) / (170 + 8)))
                cellWidth: Math.min(320 + 8, width / columns)
                cellHeight: 38
                delegate: Item {
                    id: cell
                    required property string value
                    required property var count
                    required property bool selected
                    width: tiles.cellWidth
                    height: tiles.cellHeight

                    AbstractButton {
                        id: tile
                        objectName: "valueTile"
                        x: 0
                        y: 0
                        width: cell.width - 8
                        height: cell.height - 8
                        padding: 0
                        Accessible.name: cell.value
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        ToolTip.text: cell.count === 1 ? "1 episode" : cell.count + " episodes"
                        onClicked: grid.view.toggleValue(cell.value)
                        background: Rectangle {
                            radius: 8
                            readonly property color accent: tile.palette.highlight
                            readonly property color primary: tile.palette.windowText
                            color: cell.selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.22)
                                                 : Qt.rgba(primary.r, primary.g, primary.b, 0.05)
                            border.width: 1
                            border.color: cell.selected ? tile.palette.highlight : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Label {
                                Layout.leftMargin: 10
                                Layout.fillWidth: true
                                text: cell.value
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            TabularText {
                                Layout.rightMargin: 10
                                text: String(cell.count)
                                opacity: cell.selected ? 1 : 0.6
                            }
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: tileMenu.popup()
                        }
                        Menu {
                            id: tileMenu
                            onAboutToShow: ScreenEdges.keepInside(tileMenu)
                            MenuItem {
                                text: "Rename \u201C" + cell.value + "\u201D…"
                                onTriggered: grid.startRename([cell.value])
                            }
                            MenuItem {
                                visible: cell.selected && grid.view.chosenCount >= 2
                                height: visible ? implicitHeight : 0
                                text: "Merge " + grid.view.chosenCount + " Selected Values…"
                                onTriggered: grid.startRename(grid.view.chosenValues)
                            }
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        SplitView.minimumHeight: 140
        SplitView.fillHeight: true
        spacing: 0

        Label {
            objectName: "gridCaption"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            text: grid.view.gridCaption
            opacity: 0.7
        }
        MenuSeparator { Layout.fillWidth: true; padding: 0 }
        // The episodes the chosen values keep.
        EpisodeTable {
            objectName: "gridEpisodeTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            appModel: grid.view.appModel
            podcastId: grid.view.podcastId
            episodeKeys: grid.view.visibleEpisodeKeys
            selectedKeys: grid.view.selectedEpisodeKeys
            onSelectionEdited: keys => grid.view.setSelectedEpisodeKeys(keys)
            onPlayRequested: (podcast, key) => grid.view.appModel.playback.play(podcast, key)
            sortColumn: grid.sortColumn
            sortReversed: grid.sortReversed
            onSortEdited: (column, reversed) => grid.sortEdited(column, reversed)
        }
    }

    RenameSheet {
        id: renameSheet
        objectName: "renameSheet"
        shown: grid.renaming.length > 0
        onCommitted: name => grid.view.renameValues(grid.renaming, name)
        onDismissed: grid.renaming = []
    }
    AliasesSheet {
        objectName: "aliasesSheet"
        appModel: grid.view.appModel
        podcastId: grid.view.podcastId
        dimensionKey: grid.typeTab ? "episode_type" : grid.view.tabKey
        title: grid.view.gridTitle
        shown: grid.showingAliases
        onDismissed: grid.showingAliases = false
    }

    // As wide as its text: the style's minimum width would push the row past the pane.
    component CompactButton: Button {
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        leftPadding: 8
        rightPadding: 8
    }
}
