pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Every value chosen as a filter in any tab, one chip each, ordered by
// dimension key and value; a chip's cross takes its value out, "Clear All"
// every filter. Absent, taking no room, while nothing is chosen.
ToolBar {
    id: bar
    required property QtObject view
    // The tabs that list episodes or values show the bar.
    property bool allowed: true
    visible: allowed && chips.count > 0
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6

    RowLayout {
        anchors.fill: parent
        spacing: 6

        SymbolIcon { symbol: "line.3.horizontal.decrease.circle"; secondary: true }

        // The chips scroll sideways; the symbol and Clear All stay put.
        ListView {
            id: chips
            objectName: "chipStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: bar.view.chips
            delegate: Rectangle {
                id: chip
                required property string key
                required property string label
                required property string value
                readonly property color accent: palette.highlight
                implicitWidth: chipRow.implicitWidth + 16
                implicitHeight: chipRow.implicitHeight + 6
                width: implicitWidth
                height: implicitHeight
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                radius: height / 2
                color: Qt.rgba(accent.r, accent.g, accent.b, 0.15)
                RowLayout {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Label {
                        text: chip.label + ": " + chip.value
                        textFormat: Text.PlainText
                    }
                    ToolButton {
                        objectName: "removeChip"
                        implicitWidth: 18
                        implicitHeight: 18
                        padding: 0
                        icon.source: "image://symbol/xmark.circle.fill"
                        icon.width: 14
                        icon.height: 14
                        opacity: 0.6
                        Accessible.name: "Remove " + chip.label + ": " + chip.value
                        onClicked: bar.view.removeChip(chip.key, chip.value)
                    }
                }
            }
        }

        Button {
            objectName: "clearAllChips"
            text: "Clear All"
            font.pixelSize: 11
            Accessible.name: text
            onClicked: bar.view.clearAllChips()
        }
    }
}
