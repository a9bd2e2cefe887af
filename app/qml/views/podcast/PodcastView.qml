import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views 1.0
import "../../components"
import "../../sheets"
import "../inspector"

// One podcast: its header with the status box and tab picker, the toolbar of
// podcast-wide work, the chosen tab and the inspector column. Made anew for
// every podcast the sidebar shows, so its filters start empty each time.
Item {
    id: podcastView
    required property QtObject appModel
    required property QtObject mainWindow
    property string podcastId: ""
    readonly property PodcastViewModel view: viewModel
    // The one sort order of the episode tables of every tab: newest first.
    property int sortColumn: 1
    property bool sortReversed: true
    function editSort(column, reversed) {
        sortColumn = column;
        sortReversed = reversed;
    }

    // One piece of the header's status line with the "·" after it, shown
    // while the next piece follows on its line (the line is its parent).
    component StatusPiece: Row {
        id: piece
        readonly property bool separated: true
        default property alias content: inner.data
        spacing: 6
        Row { id: inner; spacing: 3 }
        Label {
            objectName: "statusSeparator"
            text: "·"
            opacity: piece.parent && piece.parent.followedOnLine(piece) ? 1 : 0
        }
    }

    PodcastViewModel {
        id: viewModel
        appModel: podcastView.appModel
        podcastId: podcastView.podcastId
        onSpeakerReviewWanted: podcastView.openWindow("speaker-review")
        onIdentifyWanted: podcastView.openWindow("identify-speakers")
    }

    // The episode keys in the table's order, as the user sorted them.
    function tableOrder() {
        const rows = episodeTable.model;
        const keys = [];
        for (let row = 0; row < rows.rowCount(); ++row)
            keys.push(rows.keyAt(row));
        return keys;
    }

    function openWindow(id) {
        const window = ApplicationWindow.window;
        if (window && window.openWindow)
            window.openWindow(id);
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The podcast-wide actions. What does not fit goes into the overflow
            // menu, in order from the end; the inspector toggle always stays.
            ToolBar {
                id: toolbar
                objectName: "podcastToolbar"
                Layout.fillWidth: true
                clip: true
                // It takes the width it is given and asks for no more: the
                // buttons that fit decide nothing about the columns.
                implicitWidth: inspectorToggle.implicitWidth + leftPadding + rightPadding

                // The widths of the batch buttons, then the folder and package buttons.
                property var itemWidths: []
                function noteWidth(index, width) {
                    if (itemWidths[index] === width) return;
                    const widths = itemWidths.slice();
                    widths[index] = width;
                    itemWidths = widths;
                }
                readonly property int itemCount: viewModel.toolbar.length + 2
                readonly property int gap: 2
                // How many of the items, from the first, are shown in the bar.
                readonly property int shownCount: {
                    const room = toolbar.availableWidth - inspectorToggle.implicitWidth - gap;
                    let total = 0;
                    for (let i = 0; i < itemCount; ++i)
                        total += (itemWidths[i] || 0) + gap;
                    if (total <= room) return itemCount;
                    const left = room - overflowButton.implicitWidth - gap;
                    let used = 0;
                    for (let i = 0; i < itemCount; ++i) {
                        used += (itemWidths[i] || 0) + gap;
                        if (used > left) return i;
                    }
                    return itemCount;
                }
                function shows(index) { return index < shownCount; }

                RowLayout {
                    anchors.fill: parent
                    spacing: toolbar.gap
                    // The batch buttons sit in a row of their own: the Repeater makes them anew
                    // whenever the actions change, and a layout must not hold what it deletes.
                    Row {
                        spacing: toolbar.gap
                        Repeater {
                            model: viewModel.toolbar
                            delegate: ToolButton {
                                required property var modelData
                                required property int index
                                objectName: "toolbar_" + modelData.action
                                visible: toolbar.shows(index)
                                text: modelData.title
                                icon.source: "image://symbol/" + modelData.symbol
                                display: AbstractButton.TextBesideIcon
                                enabled: modelData.enabled
                                Accessible.name: modelData.title
                                Accessible.description: modelData.help
                                // A disabled button still explains itself.
                                ToolTip.visible: hoverArea.containsMouse
                                ToolTip.text: modelData.help
                                ToolTip.delay: 500
                                onClicked: viewModel.trigger(modelData.action)
                                onImplicitWidthChanged: toolbar.noteWidth(index, implicitWidth)
                                Component.onCompleted: toolbar.noteWidth(index, implicitWidth)
                                MouseArea {
                                    id: hoverArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    acceptedButtons: Qt.NoButton
                                }
                            }
                        }
                    }
                    ToolButton {
                        objectName: "toolbar_folders"
                        readonly property int index: viewModel.toolbar.length
                        visible: toolbar.shows(index)
                        text: "Show in File Manager"
                        icon.source: "image://symbol/folder"
                        display: AbstractButton.IconOnly
                        Accessible.name: text
                        ToolTip.visible: hovered
                        ToolTip.text: "Show this podcast's files in the file manager"
                        onClicked: folderMenu.popup()
                        onImplicitWidthChanged: toolbar.noteWidth(index, implicitWidth)
                        Component.onCompleted: toolbar.noteWidth(index, implicitWidth)
                        FolderMenu { id: folderMenu; view: viewModel }
                    }
                    ToolButton {
                        objectName: "toolbar_package"
                        readonly property int index: viewModel.toolbar.length + 1
                        visible: toolbar.shows(index)
                        text: "Package"
                        icon.source: "image://symbol/shippingbox"
                        display: AbstractButton.IconOnly
                        Accessible.name: text
                        ToolTip.visible: hovered
                        ToolTip.text: "Share this podcast's analyzer, transcripts, and analyses as a package"
                        onClicked: packageMenu.popup()
                        onImplicitWidthChanged: toolbar.noteWidth(index, implicitWidth)
                        Component.onCompleted: toolbar.noteWidth(index, implicitWidth)
                        PackageMenu {
                            id: packageMenu
                            view: viewModel
                            mainWindow: podcastView.mainWindow
                            onExportWanted: exportPanel.proposeExport()
                        }
                    }
                    ToolButton {
                        id: overflowButton
                        objectName: "toolbarOverflow"
                        visible: toolbar.shownCount < toolbar.itemCount
                        text: "More Actions"
                        icon.source: "image://symbol/ellipsis.circle"
                        display: AbstractButton.IconOnly
                        Accessible.name: text
                        ToolTip.visible: hovered
                        ToolTip.text: "The actions the window is too narrow to show"
                        onClicked: {
                            overflowMenu.fill();
                            // Under its button, as a toolbar's menus open.
                            overflowMenu.popup(overflowButton, 0, overflowButton.height);
                        }
                        Menu {
                            id: overflowMenu
                            objectName: "toolbarOverflowMenu"
                            // The hidden batch actions, then the menus whose buttons are hidden, as
                            // submenus. The submenus stay in this menu for good and are only hidden:
                            // a menu taken out of another is destroyed.
                            function fill() {
                                overflowItems.model = viewModel.toolbar.slice(toolbar.shownCount);
                                const folderIndex = viewModel.toolbar.length;
                                folderOverflow.wanted = !toolbar.shows(folderIndex);
                                packageOverflow.wanted = !toolbar.shows(folderIndex + 1);
                            }
                            // A submenu's entry; hidden it is off too, so the arrow keys pass over it.
                            delegate: MenuItem {
                                readonly property bool wanted: subMenu !== null && subMenu.wanted === true
                                visible: wanted
                                enabled: wanted
                                height: wanted ? implicitHeight : 0
                            }
                            Instantiator {
                                id: overflowItems
                                model: []
                                delegate: MenuItem {
                                    required property var modelData
                                    text: modelData.title
                                    icon.source: "image://symbol/" + modelData.symbol
                                    enabled: modelData.enabled
                                    Accessible.name: modelData.title
                                    Accessible.description: modelData.help
                                    onTriggered: viewModel.trigger(modelData.action)
                                }
                                onObjectAdded: (index, object) => overflowMenu.insertItem(index, object)
                                onObjectRemoved: (index, object) => overflowMenu.removeItem(object)
                            }
                            FolderMenu {
                                id: folderOverflow
                                objectName: "folderOverflowMenu"
                                property bool wanted: false
                                title: "Show in File Manager"
                                view: viewModel
                            }
                            PackageMenu {
                                id: packageOverflow
                                objectName: "packageOverflowMenu"
                                property bool wanted: false
                                title: "Package"
                                view: viewModel
                                mainWindow: podcastView.mainWindow
                                onExportWanted: exportPanel.proposeExport()
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    ToolButton {
                        id: inspectorToggle
                        objectName: "inspectorToggle"
                        text: "Inspector"
                        icon.source: "image://symbol/sidebar.trailing"
                        display: AbstractButton.IconOnly
                        Accessible.name: text
                        ToolTip.visible: hovered
                        ToolTip.text: "Show or hide the episode inspector"
                        onClicked: viewModel.showInspector = !viewModel.showInspector
                    }
                }
            }

            // Header: artwork, facts, status box, then the tab picker.
            ColumnLayout {
                objectName: "podcastHeader"
                Layout.fillWidth: true
                Layout.fillHeight: false
                Layout.margins: 16
                spacing: 10

                // Artwork, facts and status box side by side; where the row has no room for
                // the facts' column beside the box's short form, the box goes under the facts.
                // Placed by hand: a grid layout whose item changes its cell keeps it in the old one.
                Item {
                    id: headerRow
                    objectName: "headerTop"
                    Layout.fillWidth: true
                    Layout.fillHeight: false
                    // Asks the columns beside it only for the stacked form's width, so
                    // that the form chosen never changes the width it is chosen by.
                    Layout.minimumWidth: 72 + spacing + Math.max(titleColumn.minimumWidth, statusBox.implicitWidth)
                    implicitWidth: 72 + 2 * spacing + titleWanted + statusBox.implicitWidth
                    implicitHeight: stacked ? titleColumn.implicitHeight + 10 + statusBox.implicitHeight : 132
                    readonly property int spacing: 14
                    // What the podcast's title needs to show whole.
                    readonly property real titleWanted: Math.max(titleColumn.minimumWidth,
                                                                 Math.ceil(titleLabel.implicitWidth))
                    readonly property bool stacked: width < 72 + 2 * spacing + titleColumn.minimumWidth
                                                            + statusBox.implicitWidth

                    // Rounded by a frame of the window's colour drawn over the picture's corners.
                    Item {
                        width: 72
                        height: 72
                        CachedImage {
                            objectName: "podcastArtwork"
                            anchors.fill: parent
                            source: viewModel.imageUrl
                            pixelSize: 144
                        }
                        Rectangle {
                            anchors.fill: parent
                            // The border's inner edge is the 72-point square with corners of radius 10.
                            anchors.margins: -border.width
                            radius: 10 + border.width
                            color: "transparent"
                            border.width: 10
                            border.color: podcastView.palette.window
                        }
                    }

                    ColumnLayout {
                        id: titleColumn
                        objectName: "podcastFacts"
                        // At least 220 and never narrower than the widest piece
                        // of the status line ("refreshed 59 minutes ago"): the
                        // pieces wrap onto more lines, each whole. The status box
                        // gives way first, and goes under the facts before it would
                        // squeeze them. A title still cut shows whole on hover.
                        readonly property real minimumWidth: Math.max(220, statusLine.widestPiece)
                        x: 72 + headerRow.spacing
                        width: headerRow.width - x - (headerRow.stacked ? 0 : headerRow.spacing + statusBox.width)
                        height: headerRow.stacked ? implicitHeight : headerRow.height
                        clip: true
                        spacing: 3
                        Label {
                            id: titleLabel
                            objectName: "podcastTitle"
                            Layout.fillWidth: true
                            text: viewModel.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            // Where the title is still cut, the whole of it on hover.
                            MouseArea {
                                id: titleHover
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                            }
                            ToolTip.visible: titleHover.containsMouse && truncated
                            ToolTip.text: text
                            ToolTip.delay: 500
                        }
                        Label {
                            objectName: "podcastAuthor"
                            Layout.fillWidth: true
                            visible: viewModel.author.length > 0
                            text: viewModel.author
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            opacity: 0.7
                        }
                        // Wraps rather than running under the status box.
                        Flow {
                            id: statusLine
                            objectName: "statusLine"
                            Layout.fillWidth: true
                            readonly property real widestPiece: {
                                let widest = 0
                                for (let i = 0; i < children.length; ++i) {
                                    if (children[i].visible)
                                        widest = Math.max(widest, Math.ceil(children[i].implicitWidth))
                                }
                                return widest
                            }
                            spacing: 6
                            opacity: 0.7
                            // A piece's "·" stands after it, and only while the next piece
                            // follows on the same line: a wrapped line never begins with one.
                            function followedOnLine(piece) {
                                let after = false
                                for (let i = 0; i < children.length; ++i) {
                                    const child = children[i]
                                    if (child === piece) { after = true; continue }
                                    if (after && child.visible && child.separated === true)
                                        return child.y === piece.y
                                }
                                return false
                            }
                            StatusPiece {
                                visible: viewModel.episodeCountText.length > 0
                                Label { objectName: "episodeCount"; text: viewModel.episodeCountText; textFormat: Text.PlainText }
                            }
                            StatusPiece {
                                visible: viewModel.audioText.length > 0
                                Label {
                                    text: viewModel.audioText
                                    textFormat: Text.PlainText
                                    ToolTip.visible: audioHover.containsMouse
                                    ToolTip.text: "Audio files on disk for this podcast"
                                    MouseArea { id: audioHover; anchors.fill: parent; hoverEnabled: true }
                                }
                            }
                            StatusPiece {
                                visible: viewModel.lastRefreshText.length > 0
                                Label {
                                    text: viewModel.lastRefreshText
                                    textFormat: Text.PlainText
                                }
                            }
                            StatusPiece {
                                visible: viewModel.thisRunText.length > 0
                                Label {
                                    objectName: "thisRunRefresh"
                                    text: viewModel.thisRunText
                                    textFormat: Text.PlainText
                                }
                            }
                            StatusPiece {
                                visible: viewModel.privateFeed
                                SymbolIcon { symbol: "lock"; size: 12; anchors.verticalCenter: parent.verticalCenter }
                                Label { text: "private feed" }
                            }
                            BusyIndicator {
                                objectName: "refreshSpinner"
                                visible: viewModel.refreshing
                                running: visible
                                width: 16
                                height: 16
                                Accessible.name: "Refreshing"
                            }
                        }
                        Label {
                            objectName: "podcastHomepage"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            visible: viewModel.homepageText.length > 0
                            text: viewModel.homepageText
                            textFormat: Text.PlainText
                            color: palette.link
                            font.underline: linkHover.containsMouse
                            MouseArea {
                                id: linkHover
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                // Links from feeds open only as web addresses.
                                onClicked: if (/^https?:\/\//i.test(viewModel.homepageUrl)) Qt.openUrlExternally(viewModel.homepageUrl)
                            }
                        }
                        Item { Layout.fillHeight: true }
                    }

                    PodcastStatusBox {
                        id: statusBox
                        objectName: "statusBox"
                        // Gives up its detailed form before the title is cut, and is
                        // never narrower than its short form, whose facts are never cut.
                        width: Math.max(implicitWidth, Math.min(460, headerRow.stacked
                            ? headerRow.width - titleColumn.x
                            : headerRow.width - titleColumn.x - headerRow.spacing - headerRow.titleWanted))
                        height: implicitHeight
                        x: headerRow.stacked ? titleColumn.x : headerRow.width - width
                        y: headerRow.stacked ? titleColumn.height + 10 : 0
                        view: viewModel
                        onReviewRequested: {
                            viewModel.reviewSpeakers();
                            podcastView.openWindow("speaker-review");
                        }
                    }
                }

                // The tab picker: one segment per visible dimension between Episodes and Type.
                Flow {
                    objectName: "tabPicker"
                    Layout.fillWidth: true
                    spacing: 2
                    Repeater {
                        model: viewModel.tabs
                        delegate: Button {
                            required property var modelData
                            required property int index
                            text: modelData.label
                            // As wide as the label: the style's minimum width pushes the last tabs onto a second row.
                            implicitWidth: implicitContentWidth + leftPadding + rightPadding
                            leftPadding: 10
                            rightPadding: 10
                            flat: index !== viewModel.tabIndex
                            highlighted: index === viewModel.tabIndex
                            Accessible.name: modelData.label
                            onClicked: viewModel.selectTab(index)
                        }
                    }
                }
            }

            // Where the column is short of room the box gives way to the
            // episodes' rows, down to its heading and a line, and scrolls.
            GettingStartedBanner {
                objectName: "gettingStartedBanner"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.maximumHeight: implicitHeight
                Layout.minimumHeight: Math.min(implicitHeight, 84)
                appModel: podcastView.appModel
                podcastId: podcastView.podcastId
                onSettingsRequested: podcastView.openWindow("settings")
                onAnalyzerTabRequested: viewModel.showTab("analyzer")
            }

            MenuSeparator { Layout.fillWidth: true; padding: 0 }

            // The active filters, above the episode table and the value grids.
            FilterChips {
                objectName: "filterChips"
                Layout.fillWidth: true
                view: viewModel
                allowed: ["episodes", "type", "dimension"].indexOf(viewModel.tabKind) >= 0
            }

            StackLayout {
                objectName: "tabContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The table's header and a few rows.
                Layout.minimumHeight: 4 * episodeTable.rowHeight
                Layout.margins: 12
                currentIndex: ["episodes", "dimension", "type", "speakers", "transcripts", "analyzer", "feed"]
                              .indexOf(viewModel.tabKind)

                EpisodeTable {
                    id: episodeTable
                    objectName: "episodeTable"
                    appModel: podcastView.appModel
                    podcastId: podcastView.podcastId
                    episodeKeys: viewModel.visibleEpisodeKeys
                    podcastEpisodeCount: viewModel.loaded ? viewModel.episodeCount : -1
                    selectedKeys: viewModel.selectedEpisodeKeys
                    onSelectionEdited: keys => viewModel.setSelectedEpisodeKeys(keys)
                    onPlayRequested: (podcast, key) => podcastView.appModel.playback.play(podcast, key)
                    sortColumn: podcastView.sortColumn
                    sortReversed: podcastView.sortReversed
                    onSortEdited: (column, reversed) => podcastView.editSort(column, reversed)
                }

                ValueGrid {
                    objectName: "dimensionGrid"
                    view: viewModel
                    sortColumn: podcastView.sortColumn
                    sortReversed: podcastView.sortReversed
                    onSortEdited: (column, reversed) => podcastView.editSort(column, reversed)
                }
                ValueGrid {
                    objectName: "typeGrid"
                    view: viewModel
                    sortColumn: podcastView.sortColumn
                    sortReversed: podcastView.sortReversed
                    onSortEdited: (column, reversed) => podcastView.editSort(column, reversed)
                }

                AllSpeakersList {
                    objectName: "allSpeakersList"
                    appModel: podcastView.appModel
                    podcastId: podcastView.podcastId
                    onOpenWindowRequested: identifier => podcastView.openWindow(identifier)
                }

                ColumnLayout {
                    spacing: 8
                    TextField {
                        objectName: "transcriptSearchField"
                        Layout.fillWidth: true
                        placeholderText: "Search every transcript of this podcast"
                        text: viewModel.searchText
                        onTextEdited: viewModel.searchText = text
                        Accessible.name: "Search transcripts"
                    }
                    TranscriptSearchResults {
                        objectName: "transcriptSearchResults"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        appModel: podcastView.appModel
                        podcastId: podcastView.podcastId
                        query: viewModel.searchText
                        // The reveal itself is already set: only the episode is chosen here.
                        onRevealRequested: (key, seconds) => viewModel.setSelectedEpisodeKeys([key])
                        onPlayRequested: (podcast, key, seconds) => podcastView.appModel.playback.play(podcast, key, seconds)
                    }
                }

                // Made anew each time the tab is shown; leaving it saves and discards it.
                Loader {
                    objectName: "analyzerTabSlot"
                    active: viewModel.tabKind === "analyzer"
                    sourceComponent: AnalyzerTab {
                        objectName: "analyzerTab"
                        appModel: podcastView.appModel
                        podcastId: podcastView.podcastId
                        onSettingsRequested: podcastView.openWindow("settings")
                    }
                }

                Item {
                    FeedTab {
                        objectName: "feedTab"
                        anchors.fill: parent
                        // Without a podcast record the feed tab stays empty.
                        visible: viewModel.loaded && viewModel.title.length > 0
                        appModel: podcastView.appModel
                        podcastId: podcastView.podcastId
                    }
                }
            }
        }

        MenuSeparator {
            Layout.fillHeight: true
            visible: viewModel.showInspector
            padding: 0
            contentItem: Rectangle { implicitWidth: 1; color: titleLabel.palette.mid }
        }

        // The inspector column: the one selected episode, or what to do.
        Item {
            objectName: "inspectorColumn"
            visible: viewModel.showInspector
            Layout.fillHeight: true
            Layout.minimumWidth: Math.max(300, inspector.minimumWidth)
            Layout.preferredWidth: Math.max(340, inspector.minimumWidth)
            Layout.maximumWidth: 560

            EpisodeInspector {
                id: inspector
                objectName: "episodeInspector"
                anchors.fill: parent
                visible: viewModel.inspectorTitle.length === 0
                appModel: podcastView.appModel
                podcastId: podcastView.podcastId
                episodeKey: visible ? viewModel.inspectedEpisodeKey : ""
                tab: viewModel.episodeTab
                onTabChanged: viewModel.episodeTab = tab
                onOpenWindowRequested: identifier => podcastView.openWindow(identifier)
                onIdentifyRequested: localSpeakerID => viewModel.identifySpeaker(localSpeakerID, episodeKey,
                                                                                 podcastView.tableOrder())

                // The player's state as far as this episode goes.
                readonly property QtObject player: podcastView.appModel ? podcastView.appModel.playback.player : null
                Binding {
                    target: inspector.model
                    property: "nowPlaying"
                    value: inspector.player !== null && inspector.player.hasItem
                           && inspector.player.podcastId.toLowerCase() === inspector.podcastId.toLowerCase()
                           && inspector.player.episodeKey === inspector.episodeKey
                }
                Binding {
                    target: inspector.model
                    property: "playerPlaying"
                    value: inspector.player !== null && inspector.player.isPlaying
                }
                Binding {
                    target: inspector.model
                    property: "playerTime"
                    value: inspector.player !== null ? inspector.player.currentTime : 0
                }
                Connections {
                    target: inspector.model
                    function onSeekRequested(seconds) {
                        podcastView.appModel.playback.play(inspector.podcastId, inspector.episodeKey, seconds);
                    }
                    function onPlayRequested() {
                        podcastView.appModel.playback.play(inspector.podcastId, inspector.episodeKey);
                    }
                    function onPauseRequested() {
                        if (inspector.player)
                            inspector.player.pause();
                    }
                }
            }
            ContentUnavailable {
                objectName: "inspectorEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 24, 320)
                visible: viewModel.inspectorTitle.length > 0
                title: viewModel.inspectorTitle
                symbol: viewModel.selectedEpisodeKeys.length > 1 ? "checklist" : "list.bullet"
                description: viewModel.selectedEpisodeKeys.length > 1
                             ? "Right-click the selection to download, transcribe, or analyze them together."
                             : "Select an episode to see its show notes."
            }
        }
    }

    ExportPackagePanel {
        id: exportPanel
        objectName: "exportPanel"
        mainWindow: podcastView.mainWindow
    }

    ShareSheet {
        id: shareSheet
        objectName: "shareSheet"
        appModel: podcastView.appModel
        podcastId: podcastView.podcastId
        privateFeed: viewModel.privateFeed
        shown: viewModel.sharing
        onDismissed: viewModel.sharing = false
        onSettingsRequested: podcastView.openWindow("settings")
    }
    PublishSheet {
        id: publishSheet
        objectName: "publishSheet"
        appModel: podcastView.appModel
        podcastId: podcastView.podcastId
        shown: viewModel.publishing
        onDismissed: viewModel.publishing = false
        onSettingsRequested: podcastView.openWindow("settings")
    }

    // Shown twice: from its own button, and as a submenu of the overflow menu.
    component FolderMenu: Menu {
        id: folders
        property QtObject view: null
        MenuItem { text: "Podcast Folder"; onTriggered: folders.view.revealFolder("") }
        MenuSeparator {}
        MenuItem { text: "Audio"; onTriggered: folders.view.revealFolder("audio") }
        MenuItem { text: "Transcripts"; onTriggered: folders.view.revealFolder("transcripts") }
        MenuItem { text: "Diarization"; onTriggered: folders.view.revealFolder("diarization") }
        MenuItem { text: "Analysis"; onTriggered: folders.view.revealFolder("analysis") }
    }
    component PackageMenu: Menu {
        id: packages
        property QtObject view: null
        property QtObject mainWindow: null
        signal exportWanted()
        // As wide as its longest item: the site's host name makes the share item long.
        width: Math.max(implicitWidth, shareItem.implicitWidth + leftPadding + rightPadding)
        MenuItem {
            objectName: "exportPackageItem"
            text: "Export Package…"
            // Off while this podcast's package is being written.
            enabled: packages.mainWindow !== null && packages.mainWindow.exportEnabled && packages.view !== null
                     && !packages.view.exporting
            onTriggered: packages.exportWanted()
        }
        MenuSeparator {}
        MenuItem {
            id: shareItem
            text: "Share with " + (packages.mainWindow ? packages.mainWindow.siteHost : "") + "…"
            onTriggered: packages.view.sharing = true
        }
        MenuItem { text: "Publish to a Site…"; onTriggered: packages.view.publishing = true }
    }
}
