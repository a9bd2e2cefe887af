import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import Velmarin.Episodes
import "../../components"

// The episodes of one podcast as a sortable table with a state mark per job
// kind; right click (or the Menu key) for the episode menu, double click (or
// Return) to play. Ctrl-click and Shift-click select several, the arrow keys
// move the current row.
Item {
    id: table
    property QtObject appModel: null
    property string podcastId: ""
    property var episodeKeys: []
    // How many episodes the podcast has, when the view counts them; -1: the table's own count.
    property int podcastEpisodeCount: -1
    property var selectedKeys: []
    signal selectionEdited(var keys)
    // The player plays what the table asks for.
    signal playRequested(string podcastId, string episodeKey)

    readonly property alias model: episodes
    // The sort order, shared by the podcast view's tables: a header click
    // reports a new one, and every table follows the one it is given.
    property int sortColumn: 1
    property bool sortReversed: true
    signal sortEdited(int column, bool reversed)

    function followSort() {
        if (episodes.sortColumn !== sortColumn || episodes.sortReversed !== sortReversed)
            episodes.sort(sortColumn, sortReversed ? Qt.DescendingOrder : Qt.AscendingOrder)
    }
    onSortColumnChanged: followSort()
    onSortReversedChanged: followSort()
    Component.onCompleted: {
        followSort()
        remeasure()
    }
    Connections {
        target: episodes
        function onSortChanged() {
            if (episodes.sortColumn !== table.sortColumn || episodes.sortReversed !== table.sortReversed)
                table.sortEdited(episodes.sortColumn, episodes.sortReversed)
        }
        // A dimension column sorted by arrives with the podcast's settings.
        function onColumnsChanged() {
            table.followSort()
            table.remeasure()
        }
    }
    readonly property int rowHeight: 26

    // The row the keys move from, by key so that a new order keeps it.
    property string currentKey: ""
    property int currentRow: -1
    function followCurrent() {
        currentRow = currentKey !== "" ? episodes.rowOf(currentKey) : -1
    }
    function makeCurrent(row) {
        currentKey = episodes.keyAt(row)
        currentRow = row
        grid.positionViewAtRow(row, TableView.Contain)
    }
    function click(row, modifiers) {
        table.forceActiveFocus()
        table.selectionEdited(episodes.clickSelection(row, (modifiers & Qt.ControlModifier) !== 0,
                                                      (modifiers & Qt.ShiftModifier) !== 0))
        currentKey = episodes.keyAt(row)
        currentRow = row
    }
    function selectAll() {
        const keys = []
        for (let r = 0; r < episodes.rowCount(); ++r) keys.push(episodes.keyAt(r))
        table.selectionEdited(keys)
    }
    // Rows a page key moves: those the table shows, less one kept in sight.
    function pageRows() {
        return Math.max(1, Math.floor(grid.height / table.rowHeight) - 1)
    }
    activeFocusOnTab: true
    Keys.onPressed: event => {
        const rows = episodes.rowCount()
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const from = table.currentRow
        let to = -1
        if (event.matches(StandardKey.SelectAll)) {
            table.selectAll()
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && shift)) {
            if (from >= 0) table.openMenuBelow(from)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (from >= 0) episodes.activate(from)
        } else if (event.key === Qt.Key_Up) {
            to = from < 0 ? 0 : from - 1
        } else if (event.key === Qt.Key_Down) {
            to = from + 1
        } else if (event.key === Qt.Key_Home) {
            to = 0
        } else if (event.key === Qt.Key_End) {
            to = rows - 1
        } else if (event.key === Qt.Key_PageUp) {
            to = from < 0 ? 0 : from - table.pageRows()
        } else if (event.key === Qt.Key_PageDown) {
            to = from < 0 ? 0 : from + table.pageRows()
        } else {
            return
        }
        event.accepted = true
        if (to < 0 && event.key !== Qt.Key_Up && event.key !== Qt.Key_PageUp) return
        if (rows === 0) return
        to = Math.max(0, Math.min(rows - 1, to))
        table.selectionEdited(episodes.clickSelection(to, false, shift))
        table.makeCurrent(to)
    }

    EpisodeTableModel {
        id: episodes
        appModel: table.appModel
        podcastId: table.podcastId
        episodeKeys: table.episodeKeys
        selectedKeys: table.selectedKeys
        cellFont: cellProbe.font
        onPlayRequested: (podcast, key) => table.playRequested(podcast, key)
        onWidestTextsChanged: table.remeasure()
    }

    // Column widths from the font: the widest of the header and the cells it
    // holds now, so a date or a duration is never cut whatever the font. The
    // model knows its widest texts in the cells' font.
    Label { id: cellProbe; visible: false }
    FontMetrics { id: cellMetrics; font: cellProbe.font }
    Label { id: headerProbe; visible: false; font.bold: true }
    FontMetrics { id: headerMetrics; font: headerProbe.font }
    property var fittedWidths: []
    readonly property int cellMargins: 12 + 2
    // Header padding, the spacing before the sort mark, and the mark.
    readonly property int headerExtra: 8 + 4 + 12
    function measureColumns() {
        const widths = []
        for (let c = 0; c < episodes.columnCount(); ++c) {
            const shape = episodes.column(c)
            if (c === 0 || shape.symbol) {
                widths.push(shape.idealWidth || 0)
                continue
            }
            let widest = headerMetrics.advanceWidth(shape.title) + table.headerExtra
            const cells = c < episodes.widestTexts.length ? episodes.widestTexts[c] : 0
            if (cells > 0)
                widest = Math.max(widest, cells + table.cellMargins)
            widest = Math.ceil(widest)
            // A text dimension elides past its ideal width; the others show whole.
            const elides = c >= 3 && shape.maxWidth > 200
            widths.push(elides ? Math.max(shape.minWidth, Math.min(widest, shape.idealWidth))
                               : Math.max(shape.minWidth, widest))
        }
        fittedWidths = widths
        grid.forceLayout()
        // A frame follows even when the widths stayed, so the trace below is written.
        if (!episodes.rowsShown && grid.rows > 0 && table.Window.window)
            table.Window.window.update()
    }
    // A timer of its own: a deferred call of the same method of every table
    // would run for the last one only.
    Timer {
        id: measureSoon
        interval: 0
        onTriggered: table.measureColumns()
    }
    function remeasure() { measureSoon.restart() }
    Connections {
        target: episodes
        function onModelReset() { table.remeasure(); table.followCurrent() }
        function onRowsInserted() { table.remeasure(); table.followCurrent() }
        function onRowsRemoved() { table.remeasure(); table.followCurrent() }
        function onDataChanged() { table.remeasure() }
        function onHeaderDataChanged() { table.remeasure() }
        function onLayoutChanged() { table.remeasure(); table.followCurrent() }
        function onColumnsInserted() { table.remeasure() }
        function onColumnsRemoved() { table.remeasure() }
    }
    // The first frame drawn with rows in their fitted columns goes to the developer trace.
    Connections {
        target: table.Window.window
        enabled: !episodes.rowsShown
        function onFrameSwapped() {
            if (grid.rows > 0 && !measureSoon.running && grid.isRowLoaded(grid.topRow))
                episodes.noteRowsShown()
        }
    }

    function columnWidth(column) {
        const shape = episodes.column(column)
        if (!shape.minWidth) return 0
        const fitted = column < fittedWidths.length ? fittedWidths[column] : shape.idealWidth
        if (column === 0) {
            let rest = 0
            for (let c = 1; c < episodes.columnCount(); ++c) rest += table.columnWidth(c)
            return Math.max(shape.minWidth, grid.width - rest)
        }
        return fitted
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HorizontalHeaderView {
            id: header
            objectName: "episodeTableHeader"
            Layout.fillWidth: true
            syncView: grid
            // A handful of cells: a header laid out anew makes new ones rather
            // than keeping the old ones hidden in a pool.
            reuseItems: false
            clip: true
            delegate: ItemDelegate {
                id: headerCell
                required property int index
                readonly property var shape: episodes.column(index)
                implicitHeight: 26
                padding: 4
                // The style's own side padding would win over the padding above.
                leftPadding: 4
                rightPadding: 4
                Accessible.name: shape.title ? shape.title : shape.symbol
                onClicked: episodes.sortBy(index)
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon {
                        visible: headerCell.shape.symbol !== ""
                        symbol: headerCell.shape.symbol
                        size: 14
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        visible: headerCell.shape.title !== ""
                        text: headerCell.shape.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: episodes.sortColumn === headerCell.index
                        text: episodes.sortReversed ? "\u25BC" : "\u25B2"
                        font.pixelSize: 8
                    }
                }
            }
        }

        TableView {
            id: grid
            objectName: "episodeTableGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: episodes
            boundsBehavior: Flickable.StopAtBounds
            columnWidthProvider: column => table.columnWidth(column)
            rowHeightProvider: () => table.rowHeight
            onWidthChanged: forceLayout()
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: cell
                required property int row
                required property int column
                required property string display
                required property string help
                required property string mark
                required property string symbol
                required property string alignment
                required property string cellKind
                required property bool selected
                implicitHeight: table.rowHeight
                color: selected ? palette.highlight : (row % 2 ? palette.alternateBase : palette.base)

                Label {
                    objectName: "cell_" + cell.cellKind
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    visible: cell.cellKind !== "state"
                    text: cell.display
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: cell.alignment === "trailing" ? Text.AlignRight
                                         : cell.alignment === "center" ? Text.AlignHCenter : Text.AlignLeft
                    color: cell.selected ? palette.highlightedText : palette.text
                    opacity: cell.cellKind === "title" || cell.selected ? 1.0 : 0.7
                    ToolTip.text: cell.help
                    ToolTip.visible: cell.help.length > 0 && truncated && cellHover.hovered
                    ToolTip.delay: 600
                }
                StateDot {
                    anchors.centerIn: parent
                    visible: cell.cellKind === "state"
                    kind: cell.mark
                    label: cell.help
                    symbol: cell.symbol
                    onSelection: cell.selected
                }
                HoverHandler { id: cellHover }
                TapHandler {
                    id: leftTap
                    acceptedButtons: Qt.LeftButton
                    // The handler's point: the signal's own has no modifiers.
                    onSingleTapped: table.click(cell.row, leftTap.point.modifiers)
                    onDoubleTapped: episodes.activate(cell.row)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: table.openMenu(cell.row)
                }
            }
        }
    }

    // Where the keys are, while the table has them: over the cells, in the
    // highlight's colour on a row that is not selected and in the text colour
    // on one that is, which stands out from the selection and from the plain
    // rows around a lone selected row alike.
    Item {
        x: grid.x
        y: header.height
        width: grid.width
        height: grid.height
        clip: true
        Rectangle {
            objectName: "currentRowMark"
            readonly property bool onSelection: table.selectedKeys.indexOf(table.currentKey) >= 0
            visible: table.activeFocus && table.currentRow >= 0
            x: -grid.contentX
            y: table.currentRow * table.rowHeight - grid.contentY
            width: grid.contentWidth
            height: table.rowHeight
            color: "transparent"
            border.width: 2
            border.color: onSelection ? palette.text : palette.highlight
        }
    }

    ContentUnavailable {
        objectName: "noEpisodes"
        anchors.centerIn: parent
        // Only a podcast without episodes: while the keys to list are worked
        // out, or filters leave none, the table is empty for other reasons.
        visible: episodes.loaded && grid.rows === 0
                 && (table.podcastEpisodeCount >= 0 ? table.podcastEpisodeCount === 0
                                                    : episodes.allEpisodeKeys.length === 0)
        title: qsTr("No Episodes")
        symbol: "tray"
        description: qsTr("Refresh the feed to load episodes.")
    }

    // At the mouse, for a right click.
    function openMenu(row) {
        if (prepareMenu(row))
            menu.popup()
    }
    // Below the row, for the Menu key.
    function openMenuBelow(row) {
        if (!prepareMenu(row))
            return
        const below = header.height + (row + 1) * table.rowHeight - grid.contentY
        menu.popup(table, 24, Math.max(0, Math.min(table.height, below)))
    }
    function prepareMenu(row) {
        const entries = episodes.menuFor(row)
        // Nothing applies (no audio, nothing made yet): no menu at all, not a blank strip.
        if (!entries.some(entry => !entry.separator))
            return false
        // As wide as the longest entry: the style's width cut "…in File Manager".
        let widest = 0
        for (const entry of entries)
            if (!entry.separator) widest = Math.max(widest, cellMetrics.advanceWidth(entry.title))
        menu.width = Math.max(menu.implicitWidth, Math.ceil(widest) + menu.leftPadding + menu.rightPadding + 32)
        // A separator shows only between two groups with entries: the groups
        // are always all there, and blank ones at the end look like a cut.
        const shown = []
        let entryBefore = false
        for (const entry of entries) {
            shown.push(!entry.separator || entryBefore)
            entryBefore = !entry.separator
        }
        for (let i = shown.length - 1; i >= 0 && entries[i].separator; --i)
            shown[i] = false
        menuEntries.model = entries.map((entry, i) => Object.assign({shown: shown[i]}, entry))
        // The list inside lays its entries out only once it is shown, so the
        // menu would be placed by a guess at its height: tell it the real one.
        // Not its height: where the screen has less room, the menu gets
        // shorter and its list scrolls.
        let tallest = 0
        for (let i = 0; i < menu.count; ++i)
            tallest += menu.itemAt(i).height
        menu.contentHeight = Math.ceil(tallest)
        return true
    }

    Menu {
        id: menu
        onAboutToShow: ScreenEdges.keepInside(menu)
        // The keys come back to the table, unless what the menu ran took them.
        onClosed: {
            const holder = table.Window.activeFocusItem
            if (holder === null || holder === table.Window.contentItem)
                table.forceActiveFocus()
        }
        objectName: "episodeMenu"
        // The style's list scrolls only for a menu taller than its window; this
        // one scrolls whenever the menu is shorter than its entries.
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: contentHeight > height
            clip: true
            currentIndex: menu.currentIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        Instantiator {
            id: menuEntries
            model: []
            delegate: MenuItem {
                id: entry
                required property var modelData
                required property int index
                text: modelData.separator ? "" : modelData.title
                enabled: modelData.enabled && !modelData.separator
                visible: modelData.shown
                height: !modelData.shown ? 0 : modelData.separator ? 9 : implicitHeight
                // Room for the separator's line inside its 9 points.
                topPadding: modelData.separator ? 4 : padding
                bottomPadding: modelData.separator ? 4 : padding
                Accessible.name: text
                contentItem: Loader {
                    sourceComponent: entry.modelData.separator ? line : label
                    Component {
                        id: line
                        Rectangle { implicitHeight: 1; color: palette.mid }
                    }
                    Component {
                        id: label
                        Label {
                            text: entry.text
                            textFormat: Text.PlainText
                            color: entry.modelData.destructive ? "#c62828" : palette.windowText
                            opacity: entry.enabled ? 1.0 : 0.5
                        }
                    }
                }
                onTriggered: episodes.choose(index)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
