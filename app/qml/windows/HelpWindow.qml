pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import "../views/help"

// The help window: the help documents' headings on the left, the documents
// one after the other on the right.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null
    // The help content; a test may hand its own.
    property QtObject help: appModel ? appModel.help : null
    // The block identifier of the chosen heading.
    property string selection: ""

    title: "Velmarin Help"
    width: 900
    height: 720
    minimumWidth: 700
    minimumHeight: 480

    onSelectionChanged: if (selection !== "") reader.reveal(selection)
    Component.onCompleted: if (help) help.load()

    SplitView {
        anchors.fill: parent

        ListView {
            id: sidebar
            objectName: "helpSidebar"
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 230
            clip: true
            model: window.help ? window.help.sidebar : null
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: row
                required property string kind
                required property string text
                required property bool emphasised
                required property string selection

                width: ListView.view.width
                height: row.kind === "section" ? sectionLabel.implicitHeight + 16 : entry.implicitHeight

                Label {
                    id: sectionLabel
                    visible: row.kind === "section"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 10
                    anchors.bottomMargin: 4
                    text: row.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Qt.application.font.pixelSize - 1
                    font.bold: true
                    opacity: 0.7
                }
                ItemDelegate {
                    id: entry
                    visible: row.kind === "heading"
                    width: parent.width
                    highlighted: row.selection === window.selection
                    leftPadding: 18
                    contentItem: Label {
                        text: row.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: row.emphasised ? Font.DemiBold : Font.Normal
                    }
                    Accessible.name: row.text
                    onClicked: window.selection = row.selection
                }
            }
        }

        HelpDocumentView {
            id: reader
            objectName: "helpReader"
            SplitView.fillWidth: true
            blocks: window.help ? window.help.blocks : null
            onLinkActivated: link => {
                if (window.help) window.help.openLink(link)
            }
        }
    }
}
