pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The transcript: its status and actions, then find and the rows (segments or
// speaker turns) in a list that only makes the rows on screen.
ColumnLayout {
    id: tab
    required property QtObject model
    signal identifyRequested(string localSpeakerID)
    readonly property InspectorColors colors: InspectorColors {}
    SystemPalette { id: systemPalette }

    spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 8
        StatusRow {
            objectName: "transcriptStatus"
            Layout.fillWidth: true
            status: tab.model.transcriptTab
        }
        ActionBar {
            objectName: "transcriptActions"
            Layout.fillWidth: true
            buttons: tab.model.transcriptTab.buttons || []
            onTriggered: action => tab.model.act("transcript", action)
        }
    }

    ColumnLayout {
        objectName: "findArea"
        visible: tab.model.transcriptLoaded
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 8
        spacing: 6
        RowLayout {
            spacing: 8
            TextField {
                id: findField
                objectName: "findField"
                Layout.fillWidth: true
                placeholderText: "Find in transcript"
                text: tab.model.transcriptQuery
                Accessible.name: "Find in transcript"
                onTextEdited: tab.model.transcriptQuery = text
                onAccepted: tab.model.stepMatch(1)
            }
            TabBar {
                objectName: "viewPicker"
                visible: tab.model.diarizationLoaded
                currentIndex: tab.model.bySpeaker ? 1 : 0
                TabButton {
                    text: "Lines"
                    width: implicitWidth
                    onClicked: tab.model.bySpeaker = false
                }
                TabButton {
                    text: "By speaker"
                    width: implicitWidth
                    onClicked: tab.model.bySpeaker = true
                }
            }
        }
        RowLayout {
            objectName: "matchLine"
            visible: tab.model.countText !== ""
            spacing: 8
            Label {
                objectName: "matchCount"
                text: tab.model.countText
                textFormat: Text.PlainText
                font.pixelSize: 11
                opacity: 0.7
            }
            ToolButton {
                objectName: "previousMatch"
                icon.source: "image://symbol/chevron.up"
                enabled: tab.model.matchCount > 0
                ToolTip.visible: hovered
                ToolTip.text: "Previous match"
                Accessible.name: "Previous match"
                onClicked: tab.model.stepMatch(-1)
            }
            ToolButton {
                objectName: "nextMatch"
                icon.source: "image://symbol/chevron.down"
                enabled: tab.model.matchCount > 0
                ToolTip.visible: hovered
                ToolTip.text: "Next match (also Return in the field)"
                Accessible.name: "Next match"
                onClicked: tab.model.stepMatch(1)
            }
            Item { Layout.fillWidth: true }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: "#20000000"
    }

    ListView {
        id: list
        objectName: "transcriptList"
        visible: tab.model.transcriptLoaded
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: tab.model.rows
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // The (row, token) pair last scrolled to: a new token asks again for the same row.
        property int lastRow: -1
        property int lastToken: -1
        function follow() {
            const row = tab.model.scrollRow
            const token = tab.model.scrollToken
            if (row < 0 || (row === lastRow && token === lastToken)) return
            lastRow = row
            lastToken = token
            if (row < count) Qt.callLater(() => list.positionViewAtIndex(row, ListView.Center))
        }
        Connections {
            target: tab.model
            function onFindChanged() { list.follow() }
        }

        delegate: Rectangle {
            id: rowItem
            required property int index
            required property string rowId
            required property string richText
            required property string timeText
            required property real start
            required property bool turn
            required property string speaker
            required property string label
            required property int colorIndex
            required property bool current
            required property bool playing

            width: ListView.view.width
            implicitHeight: content.implicitHeight + (turn ? 8 : 6)
            color: current ? Qt.rgba(1, 0.85, 0, 0.3) : playing ? Qt.rgba(0.04, 0.52, 1, 0.12) : "transparent"

            ColumnLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: 2

                RowLayout {
                    visible: rowItem.turn
                    spacing: 6
                    Rectangle {
                        Layout.preferredWidth: 8
                        Layout.preferredHeight: 8
                        radius: 4
                        color: tab.colors.speaker(rowItem.colorIndex)
                    }
                    Label {
                        text: rowItem.label
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: tab.colors.speaker(rowItem.colorIndex)
                        opacity: rowItem.speaker !== "" ? 1.0 : 0.7
                        ToolTip.visible: nameArea.containsMouse
                        ToolTip.text: "Name this speaker"
                        Accessible.role: Accessible.Button
                        Accessible.name: "Name " + rowItem.label
                        MouseArea {
                            id: nameArea
                            anchors.fill: parent
                            enabled: rowItem.speaker !== ""
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tab.identifyRequested(rowItem.speaker)
                        }
                    }
                    Label {
                        text: rowItem.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: "#1e6fd9"
                        ToolTip.visible: turnTimeArea.containsMouse
                        ToolTip.text: "Play from " + rowItem.timeText
                        Accessible.role: Accessible.Button
                        Accessible.name: "Play from " + rowItem.timeText
                        MouseArea {
                            id: turnTimeArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tab.model.seekRequested(rowItem.start)
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    Label {
                        visible: !rowItem.turn
                        Layout.preferredWidth: 52
                        Layout.alignment: Qt.AlignTop
                        horizontalAlignment: Text.AlignRight
                        text: rowItem.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: "#1e6fd9"
                        ToolTip.visible: timeArea.containsMouse
                        ToolTip.text: "Play from " + rowItem.timeText
                        Accessible.role: Accessible.Button
                        Accessible.name: "Play from " + rowItem.timeText
                        MouseArea {
                            id: timeArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tab.model.seekRequested(rowItem.start)
                        }
                    }
                    // Escaped transcript text with our own marks around the find text.
                    TextEdit {
                        Layout.fillWidth: true
                        text: rowItem.richText
                        textFormat: TextEdit.RichText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: systemPalette.text
                    }
                }
            }
        }
    }

    Item {
        visible: !tab.model.transcriptLoaded
        Layout.fillHeight: true
        Layout.fillWidth: true
    }
}
