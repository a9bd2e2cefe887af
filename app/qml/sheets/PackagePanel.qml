pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Velmarin.Views
import "../components"

// The panel that picks a package to import (a package folder or a zip
// archive), with `saving` the archive to export to, or with `choosingFolder`
// a folder. It shows its message above the listing, says why a typed name
// cannot be used instead of closing on it, makes new folders where something
// is saved or a folder is chosen, and asks before an export replaces a file.
Sheet {
    id: panel
    // Export: a name field; the typed name goes through `resolve`.
    property bool saving: false
    // A folder is chosen: only folders are listed.
    property bool choosingFolder: false
    readonly property bool makesFolders: saving || choosingFolder
    property string title: ""
    property string message: ""
    property string acceptLabel: ""
    // The folder listed.
    property url folder
    // (folder, typed name) => ({ url }) or ({ problem }).
    property var resolve: null
    property string problem: ""
    property int chosenRow: -1
    readonly property alias nameText: nameField.text
    signal chosen(url location)

    // Opens at `startFolder` (kept from the last time when empty) with `name` proposed.
    function present(startFolder, name) {
        if (startFolder && startFolder.toString() !== "")
            folder = startFolder;
        nameField.text = name || "";
        problem = "";
        chosenRow = -1;
        newFolderRow.visible = false;
        open();
    }
    function go(location) {
        folder = location;
        chosenRow = -1;
        problem = "";
    }
    // The row goes; the keys go back where they were before it.
    function endNewFolder() {
        newFolderRow.visible = false;
        if (saving)
            nameField.forceActiveFocus();
        else
            list.forceActiveFocus();
    }
    function makeFolder() {
        const answer = PanelFolders.makeFolder(folder, newFolderName.text);
        if (answer.problem) {
            problem = answer.problem;
            return;
        }
        endNewFolder();
        go(answer.url);
    }
    // Writes to `answer.url` once its folders are there; `replacing` after the question was answered.
    function save(answer, replacing) {
        if (!replacing && PanelFolders.isFile(answer.url)) {
            replaceQuestion.answer = answer;
            replaceQuestion.open();
            return;
        }
        if (answer.makesFolders) {
            const failure = PanelFolders.makeFoldersFor(answer.url);
            if (failure !== "") {
                problem = failure;
                return;
            }
        }
        close();
        chosen(answer.url);
    }
    function accept() {
        if (saving) {
            const answer = resolve ? resolve(folder, nameField.text) : ({ problem: "Type a name for the package." });
            if (answer.problem) {
                problem = answer.problem;
                return;
            }
            save(answer, false);
            return;
        }
        // Nothing selected: the folder shown is the package folder.
        const location = chosenRow >= 0 ? listing.get(chosenRow, "fileUrl") : folder;
        close();
        chosen(location);
    }
    // Selects the entry at `row` and brings it into sight.
    function choose(row) {
        chosenRow = row;
        problem = "";
        if (saving && !listing.get(row, "fileIsDir"))
            nameField.text = listing.get(row, "fileName");
        list.positionViewAtIndex(row, ListView.Contain);
    }
    // Opens the entry at `row`, as a double click does: a folder is entered,
    // a package (an archive, or in the import panel a package folder) is taken.
    function openEntry(row) {
        const location = listing.get(row, "fileUrl");
        const importing = !saving && !choosingFolder;
        if (listing.get(row, "fileIsDir") && !(importing && PanelFolders.isPackageFolder(location))) {
            go(location);
            return;
        }
        chosenRow = row;
        accept();
    }
    // The listing's keys: the arrows, Home and End move the selection, Return
    // opens the selected entry and does nothing while none is.
    function listKey(event) {
        const last = listing.count - 1;
        let row = -1;
        switch (event.key) {
        case Qt.Key_Up:
            row = chosenRow < 0 ? 0 : chosenRow - 1;
            break;
        case Qt.Key_Down:
            row = chosenRow + 1;
            break;
        case Qt.Key_Home:
            row = 0;
            break;
        case Qt.Key_End:
            row = last;
            break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            event.accepted = true;
            if (chosenRow >= 0 && chosenRow <= last)
                openEntry(chosenRow);
            return;
        default:
            return;
        }
        event.accepted = true;
        if (last >= 0)
            choose(Math.max(0, Math.min(last, row)));
    }
    function shownPath(location) {
        const text = decodeURIComponent(location.toString());
        return text.startsWith("file://") ? text.substring(7) : text;
    }

    width: 620
    height: parent ? Math.min(520, parent.height - 16) : 520
    padding: 20
    firstFocus: saving ? nameField : list
    onOpened: {
        if (saving)
            nameField.select(0, Math.max(0, nameField.text.lastIndexOf(".velmarin.zip")));
    }

    FolderListModel {
        id: listing
        objectName: "panelListing"
        folder: panel.folder
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        showFiles: !panel.choosingFolder
        caseSensitive: false
        // Folders always show; of the files only archives.
        nameFilters: ["*.zip"]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            objectName: "panelTitle"
            text: panel.title
            font.bold: true
            font.pixelSize: 15
        }
        Label {
            objectName: "panelMessage"
            Layout.fillWidth: true
            text: panel.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: panel.saving
            spacing: 8
            Label { text: "Save as" }
            TextField {
                id: nameField
                objectName: "panelName"
                Layout.fillWidth: true
                Accessible.name: "Save as"
                onTextEdited: panel.problem = ""
                onAccepted: panel.accept()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "panelUp"
                text: "Up"
                enabled: PanelFolders.enclosingFolder(panel.folder).toString() !== ""
                Accessible.name: "Enclosing folder"
                onClicked: panel.go(PanelFolders.enclosingFolder(panel.folder))
            }
            Label {
                objectName: "panelFolder"
                Layout.fillWidth: true
                text: panel.shownPath(panel.folder)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
            }
            Button {
                objectName: "panelNewFolder"
                visible: panel.makesFolders
                text: "New Folder"
                Accessible.name: text
                onClicked: {
                    newFolderName.text = "";
                    newFolderRow.visible = true;
                    newFolderName.forceActiveFocus();
                }
            }
        }
        RowLayout {
            id: newFolderRow
            Layout.fillWidth: true
            visible: false
            spacing: 8
            Label { text: "New folder" }
            TextField {
                id: newFolderName
                objectName: "panelNewFolderName"
                Layout.fillWidth: true
                placeholderText: "Name of the new folder"
                Accessible.name: "Name of the new folder"
                onTextEdited: panel.problem = ""
                readonly property bool ownsReturn: true
                onAccepted: panel.makeFolder()
                // Escape ends the new folder's row, not the whole panel.
                Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
                Keys.onEscapePressed: panel.endNewFolder()
            }
            Button {
                text: "Cancel"
                Accessible.name: "Cancel the new folder"
                onClicked: panel.endNewFolder()
            }
            Button {
                objectName: "panelMakeFolder"
                text: "Create"
                enabled: newFolderName.text.trim() !== ""
                Accessible.name: "Create the new folder"
                onClicked: panel.makeFolder()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: palette.base
            // The frame shows where the keys are.
            border.color: list.activeFocus ? palette.highlight : palette.mid
            border.width: list.activeFocus ? 2 : 1
            radius: 2

            ListView {
                id: list
                objectName: "panelList"
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                model: listing
                activeFocusOnTab: true
                // The selection is the view's current entry, which holds the keys
                // within it; the keys move it here, not the view's own way.
                currentIndex: panel.chosenRow
                keyNavigationEnabled: false
                // Return opens the selected entry, not the panel's default button.
                readonly property bool ownsReturn: true
                Keys.onPressed: event => panel.listKey(event)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: entry
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    width: ListView.view.width
                    highlighted: panel.chosenRow === entry.index
                    text: entry.fileName
                    Accessible.name: entry.fileName
                    contentItem: RowLayout {
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: entry.fileName
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                        }
                        Label {
                            text: entry.fileIsDir ? "Folder" : "Zip archive"
                            opacity: 0.6
                        }
                    }
                    // The keys stay with the list, where the arrows move on from here.
                    focusPolicy: Qt.NoFocus
                    // As the current entry it has the keys: its Return is the list's.
                    readonly property bool ownsReturn: true
                    onClicked: {
                        list.forceActiveFocus();
                        panel.choose(entry.index);
                    }
                    onDoubleClicked: panel.openEntry(entry.index)
                }
            }
            Label {
                anchors.centerIn: parent
                visible: listing.count === 0
                text: panel.choosingFolder ? "No folders here."
                    : panel.saving ? "No folders or archives here." : "No package folders or archives here."
                opacity: 0.6
            }
        }
        Caption {
            objectName: "panelHint"
            visible: !panel.saving
            text: panel.choosingFolder ? "Select a folder, or open it and click " + panel.acceptLabel + "."
                : "Select a package folder or a zip archive and click Import, or double-click it."
        }
        Label {
            objectName: "panelProblem"
            Layout.fillWidth: true
            visible: panel.problem !== ""
            text: panel.problem
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#c62828"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "panelCancel"
                text: "Cancel"
                Accessible.name: text
                onClicked: panel.close()
            }
            Button {
                id: acceptButton
                objectName: "panelAccept"
                text: panel.acceptLabel
                highlighted: true
                enabled: !panel.saving || nameField.text.trim() !== ""
                Accessible.name: text
                onClicked: panel.accept()
            }
        }
    }

    // Asked before an export replaces a file, as a save panel does. Keeping
    // the file is the default: Return presses Cancel unless Tab moved to Replace.
    Sheet {
        id: replaceQuestion
        objectName: "replaceQuestion"
        property var answer: ({})
        width: 420
        padding: 20
        firstFocus: keepButton

        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                objectName: "replaceQuestionText"
                Layout.fillWidth: true
                text: replaceQuestion.answer.url ? PanelFolders.replaceQuestion(replaceQuestion.answer.url) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: "Replacing it overwrites what it holds now."
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    id: keepButton
                    objectName: "replaceCancel"
                    text: "Cancel"
                    Accessible.name: text
                    onClicked: replaceQuestion.close()
                }
                Button {
                    objectName: "replaceConfirm"
                    text: "Replace"
                    palette.buttonText: "#c62828"
                    Accessible.name: text
                    onClicked: {
                        replaceQuestion.close();
                        panel.save(replaceQuestion.answer, true);
                    }
                }
            }
        }

        DefaultButtonKey {
            button: keepButton
        }
    }

    DefaultButtonKey {
        button: acceptButton
    }
}
