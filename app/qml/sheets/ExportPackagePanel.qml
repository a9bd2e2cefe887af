import QtQuick

// The panel that asks where to write the selected podcast's package, the same
// from the File menu and from the podcast view.
PackagePanel {
    id: exportPanel
    // The main window's model: the proposal, the typed name's meaning and the export.
    property QtObject mainWindow: null

    // Proposes the podcast's archive name anew, in a folder that exists.
    function proposeExport() {
        if (mainWindow)
            present(mainWindow.exportFolder(), mainWindow.exportName());
    }

    saving: true
    title: "Export Analyzer Package"
    message: "The package holds the analyzer settings, transcripts, and analyses. Never API keys or a private feed URL."
    acceptLabel: "Export"
    resolve: (folder, typed) => exportPanel.mainWindow
             ? exportPanel.mainWindow.exportDestination(folder, typed)
             : ({ problem: "There is no podcast to export." })
    onChosen: location => {
        if (exportPanel.mainWindow)
            exportPanel.mainWindow.exportSelected(location);
    }
}
