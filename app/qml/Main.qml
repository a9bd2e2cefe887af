import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "components"
import "sheets"
import "views"
import "views/player"

ApplicationWindow {
    id: window
    // The application model; absent when a test loads the window alone.
    property QtObject appModel: null
    // Opens the single windows by id.
    property QtObject windows: null
    // The sidebar, detail column, activity bar and start-up task.
    property QtObject mainWindow: null
    // The application delegate: quitting goes through it.
    property QtObject delegate: null
    property bool sidebarShown: true
    readonly property QtObject updates: appModel && appModel.updates ? appModel.updates : null

    title: "Velmarin"
    width: 1440
    height: 900
    minimumWidth: 1280
    minimumHeight: 700
    visible: true

    function openWindow(id) {
        if (windows)
            windows.openWindow(id);
    }
    function hasWindow(id) {
        return windows ? windows.hasWindow(id) : false;
    }
    function quit() {
        if (delegate)
            delegate.requestTermination();
        else
            Qt.quit();
    }
    // The import panel opens where it was left, the first time where exports go.
    function chooseImport() {
        importPanel.present(importPanel.folder.toString() === "" && mainWindow ? mainWindow.exportFolder() : "", "");
    }
    // The selected podcast's name in the documents folder, proposed anew each time.
    function chooseExport() {
        if (!mainWindow || !mainWindow.exportEnabled)
            return;
        exportPanel.proposeExport();
    }

    // Ctrl+Q quits from any window of the application, not only this one.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.quit()
    }

    // Closing the main window quits, through the same sequence as Ctrl+Q.
    onClosing: close => {
        if (delegate) {
            close.accepted = false;
            delegate.requestTermination();
        }
    }

    menuBar: MenuBar {
        Menu {
            title: "&File"
            // Room for the keys beside the titles: the style's width is fixed.
            width: 300
            CommandItem {
                action: Action {
                    text: "Add Podcast…"
                    shortcut: "Ctrl+N"
                    onTriggered: if (window.mainWindow) window.mainWindow.addPodcast()
                }
            }
            MenuSeparator {}
            CommandItem {
                action: Action {
                    text: "Import Package…"
                    shortcut: "Ctrl+Shift+I"
                    onTriggered: window.chooseImport()
                }
            }
            CommandItem {
                objectName: "exportPackageCommand"
                action: Action {
                    text: "Export Package…"
                    shortcut: "Ctrl+Shift+E"
                    enabled: window.mainWindow !== null && window.mainWindow.exportEnabled
                    onTriggered: window.chooseExport()
                }
            }
            MenuSeparator {}
            CommandItem {
                action: Action {
                    text: "Settings…"
                    shortcut: "Ctrl+,"
                    enabled: window.hasWindow("settings")
                    onTriggered: window.openWindow("settings")
                }
            }
            MenuSeparator {}
            CommandItem {
                // The key is the application's, below: it quits from every window.
                keys: "Ctrl+Q"
                action: Action {
                    text: "Quit"
                    onTriggered: window.quit()
                }
            }
        }
        Menu {
            title: "&Window"
            width: 300
            CommandItem {
                action: Action {
                    text: "Network"
                    shortcut: "Ctrl+Shift+N"
                    enabled: window.hasWindow("network")
                    onTriggered: window.openWindow("network")
                }
            }
            CommandItem {
                action: Action {
                    text: "Identify Speakers"
                    enabled: window.hasWindow("identify-speakers")
                    onTriggered: window.openWindow("identify-speakers")
                }
            }
            CommandItem {
                objectName: "speakersAcrossEpisodesCommand"
                action: Action {
                    text: "Speakers Across Episodes"
                    enabled: window.hasWindow("speaker-review")
                    onTriggered: {
                        if (window.mainWindow)
                            window.mainWindow.reviewSpeakersAcrossEpisodes();
                        else
                            window.openWindow("speaker-review");
                    }
                }
            }
            CommandItem {
                action: Action {
                    text: "Setup Wizard"
                    enabled: window.hasWindow("setup")
                    onTriggered: window.openWindow("setup")
                }
            }
            CommandItem {
                action: Action {
                    text: "Velmarin Help"
                    enabled: window.hasWindow("help")
                    onTriggered: window.openWindow("help")
                }
            }
        }
        Menu {
            title: "&Help"
            width: 300
            CommandItem {
                action: Action {
                    text: "Velmarin Help"
                    shortcut: "Ctrl+?"
                    enabled: window.hasWindow("help")
                    onTriggered: window.openWindow("help")
                }
            }
            CommandItem {
                action: Action {
                    text: "Setup Wizard…"
                    enabled: window.hasWindow("setup")
                    onTriggered: window.openWindow("setup")
                }
            }
            MenuSeparator {}
            CommandItem {
                objectName: "checkForUpdatesCommand"
                action: Action {
                    text: "Check for Updates…"
                    enabled: window.updates !== null && window.updates.enabled && window.updates.canCheck
                    onTriggered: {
                        window.updates.checkForUpdates();
                        window.openWindow("updates");
                    }
                }
            }
        }
    }

    header: ToolBar {
        visible: window.mainWindow !== null
        RowLayout {
            anchors.fill: parent
            spacing: 4
            ToolButton {
                icon.source: "image://symbol/sidebar.trailing"
                text: window.sidebarShown ? "Hide Sidebar" : "Show Sidebar"
                display: AbstractButton.IconOnly
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: window.sidebarShown = !window.sidebarShown
            }
            Repeater {
                model: [
                    { title: "Add Podcast", symbol: "plus", command: "add",
                      help: "Add a podcast: one shared at " + (window.mainWindow ? window.mainWindow.siteHost : "")
                            + ", or your own from its feed or website URL (Ctrl+N)" },
                    { title: "Import Package", symbol: "square.and.arrow.down", command: "import",
                      help: "Add a podcast from a .velmarin package someone shared" },
                    { title: "Network", symbol: "network", command: "network",
                      help: "Other Velmarins on your network, and the work sent to them (Ctrl+Shift+N)" },
                    { title: "Setup Wizard", symbol: "wand.and.stars", command: "setup",
                      help: "Set up the whisper model, speaker models, an AI provider, and other computers" },
                    { title: "Settings", symbol: "gearshape", command: "settings",
                      help: "App settings: AI providers, transcription, network (Ctrl+,)" }
                ]
                delegate: ToolButton {
                    required property var modelData
                    text: modelData.title
                    icon.source: "image://symbol/" + modelData.symbol
                    display: AbstractButton.TextBesideIcon
                    enabled: modelData.command === "add" || modelData.command === "import"
                             || window.hasWindow(modelData.command)
                    Accessible.name: modelData.title
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.help
                    onClicked: {
                        if (modelData.command === "add")
                            window.mainWindow.addPodcast();
                        else if (modelData.command === "import")
                            window.chooseImport();
                        else
                            window.openWindow(modelData.command);
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        // A focus scope: without it the podcast list never has the keys.
        focus: true
        active: window.mainWindow !== null
        sourceComponent: ColumnLayout {
            spacing: 0

            SplitView {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Sidebar {
                    id: sidebar
                    objectName: "sidebar"
                    mainWindow: window.mainWindow
                    appModel: window.appModel
                    visible: window.sidebarShown
                    SplitView.minimumWidth: 360
                    SplitView.preferredWidth: 360
                    onImportRequested: window.chooseImport()
                }
                DetailColumn {
                    objectName: "detailColumn"
                    mainWindow: window.mainWindow
                    appModel: window.appModel
                    SplitView.fillWidth: true
                    onKeysReleased: sidebar.takeKeys()
                }
            }

            MenuSeparator {
                Layout.fillWidth: true
                visible: playerBar.visible
                padding: 0
            }
            // The player bar, while the sidebar is hidden; shows nothing while no episode plays.
            PlayerBar {
                id: playerBar
                objectName: "playerBar"
                Layout.fillWidth: true
                appModel: window.appModel
                visible: !window.sidebarShown && hasItem
            }

            MenuSeparator {
                Layout.fillWidth: true
                visible: activityBar.visible
                padding: 0
            }
            ActivityBar {
                id: activityBar
                objectName: "activityBar"
                Layout.fillWidth: true
                activity: window.mainWindow.activity
            }
        }
    }

    AddPodcastSheet {
        objectName: "addPodcastSheet"
        appModel: window.appModel
        siteHost: window.mainWindow ? window.mainWindow.siteHost : ""
        shown: window.appModel !== null && window.appModel.library.showingAddPodcast
        onDismissed: window.mainWindow.closeAddPodcast()
    }
    ImportPackageSheet {
        objectName: "importPackageSheet"
        appModel: window.appModel
        packageUrl: window.mainWindow ? window.mainWindow.importUrl : ""
        origin: window.mainWindow ? window.mainWindow.importOrigin : ""
        temporaryFolder: window.mainWindow ? window.mainWindow.importTemporaryFolder : ""
        shown: window.mainWindow !== null && window.mainWindow.showingImport
        onDismissed: window.mainWindow.closeImport()
    }
    ManualAnalysisSheet {
        objectName: "manualAnalysisSheet"
        sheet: window.appModel ? window.appModel.solutions.manualSheet : null
    }

    // An update check with something to show opens the updates window.
    Connections {
        target: window.updates
        ignoreUnknownSignals: true
        function onResultReady() {
            window.openWindow("updates");
        }
    }

    CostConfirmationAlert {
        solutions: window.appModel ? window.appModel.solutions : null
    }

    readonly property bool errorShown: appModel !== null && appModel.library.hasError
    onErrorShownChanged: errorShown ? errorAlert.open() : errorAlert.close()

    Dialog {
        id: errorAlert
        objectName: "errorAlert"
        anchors.centerIn: parent
        width: 480
        modal: true
        title: window.appModel && window.appModel.library.errorContext.length > 0
               ? window.appModel.library.errorContext : "Error"
        standardButtons: Dialog.Ok
        onClosed: if (window.appModel) window.appModel.library.dismissError()
        // Return answers OK: the alert has no other answer.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: errorAlert.opened
            onActivated: errorAlert.accept()
        }
        Label {
            text: window.appModel ? window.appModel.library.errorMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: errorAlert.availableWidth
        }
    }

    PackagePanel {
        id: importPanel
        objectName: "importPanel"
        title: "Import Analyzer Package"
        message: "Choose a .velmarin package folder or a .velmarin.zip archive."
        acceptLabel: "Import"
        onChosen: location => {
            if (window.mainWindow)
                window.mainWindow.requestImport(location);
        }
    }
    ExportPackagePanel {
        id: exportPanel
        objectName: "exportPanel"
        mainWindow: window.mainWindow
    }

    Component.onCompleted: if (mainWindow) mainWindow.startUp()
}
