import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// Analysis by hand: the request of one episode at a time is copied into a
// chatbot and its answer pasted back, then kept as the episode's analysis.
Sheet {
    id: popup
    // The sheet's model; the popup shows while the model's queue is set.
    property QtObject sheet: null
    readonly property bool shown: sheet !== null && sheet.open

    width: 720
    height: 640
    padding: 20
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) sheet.close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: "Analyze with Chatbot"
                font.pixelSize: 20
                font.bold: true
            }
            Label {
                objectName: "episodeTitle"
                visible: text !== ""
                Layout.fillWidth: true
                text: popup.sheet ? popup.sheet.episodeTitle : ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.StyledText
            text: popup.sheet ? popup.sheet.instructions : ""
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "copyPromptButton"
                Layout.minimumWidth: 120
                text: popup.sheet ? popup.sheet.copyTitle : "Copy Prompt"
                icon.source: "image://symbol/" + (popup.sheet && popup.sheet.copied ? "checkmark" : "doc.on.doc")
                Accessible.name: text
                enabled: popup.sheet !== null && popup.sheet.copyEnabled
                onClicked: popup.sheet.copyPrompt()
            }
            Button {
                objectName: "pasteAnswerButton"
                Layout.minimumWidth: 120
                text: "Paste Answer"
                icon.source: "image://symbol/doc.on.clipboard"
                Accessible.name: text
                enabled: popup.sheet !== null && popup.sheet.pasteEnabled
                onClicked: popup.sheet.pasteAnswer()
            }
            BusyIndicator {
                objectName: "applying"
                visible: popup.sheet !== null && popup.sheet.busy
                running: visible
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }
            StatusLabel {
                objectName: "keptLabel"
                visible: message !== ""
                Layout.fillWidth: true
                kind: "ok"
                message: popup.sheet ? popup.sheet.kept : ""
            }
            Item {
                Layout.fillWidth: true
            }
            Caption {
                objectName: "lengthText"
                visible: text !== ""
                Layout.fillWidth: false
                text: popup.sheet ? popup.sheet.lengthText : ""
                ToolTip.visible: lengthArea.containsMouse
                ToolTip.text: popup.sheet ? popup.sheet.lengthHelp : ""
                MouseArea {
                    id: lengthArea
                    anchors.fill: parent
                    hoverEnabled: true
                }
            }
        }

        StatusLabel {
            objectName: "problemLabel"
            visible: message !== ""
            Layout.fillWidth: true
            kind: "failure"
            message: popup.sheet ? popup.sheet.problem : ""
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            background: Rectangle {
                color: popup.palette.base
                radius: 6
                border.width: 1
                border.color: popup.palette.mid
            }
            TextArea {
                objectName: "requestText"
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                padding: 8
                background: null
                text: popup.sheet ? popup.sheet.requestText : ""
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Caption {
                objectName: "progressText"
                Layout.fillWidth: true
                text: popup.sheet ? popup.sheet.progress : ""
            }
            Button {
                objectName: "skipButton"
                visible: popup.sheet !== null && popup.sheet.showsSkip
                text: "Skip"
                Accessible.name: text
                onClicked: popup.sheet.skip()
            }
            Button {
                objectName: "closeButton"
                text: popup.sheet ? popup.sheet.closeTitle : "Done"
                Accessible.name: text
                onClicked: popup.sheet.close()
            }
        }
    }
}
