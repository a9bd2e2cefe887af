import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// One form of the status box: a line per kind of work with its mark, title,
// detail, percentage and, on the speakers line, a chevron that opens the review.
GridLayout {
    id: grid
    property var lines: []
    // The colour of an open mark.
    property color secondary: "gray"
    signal reviewRequested()
    columns: 5
    columnSpacing: 8
    rowSpacing: 2
    Repeater {
        model: grid.lines.length * 5
        delegate: Item {
            id: cell
            required property int index
            readonly property var line: grid.lines[Math.floor(index / 5)]
            readonly property int column: index % 5
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            Layout.alignment: column === 3 ? Qt.AlignRight | Qt.AlignVCenter : Qt.AlignLeft | Qt.AlignVCenter
            Loader {
                id: content
                sourceComponent: cell.column === 0 ? markCell : cell.column === 4 ? chevronCell : textCell
            }
            Component {
                id: markCell
                // An open circle while the line asks for work, else a filled check mark.
                Rectangle {
                    readonly property color tint: cell.line.colour === "green" ? "#34a853"
                                                  : cell.line.colour === "orange" ? "#f29900"
                                                  : cell.line.colour === "blue" ? "#1a73e8" : grid.secondary
                    implicitWidth: 11
                    implicitHeight: 11
                    radius: 5.5
                    color: cell.line.open ? "transparent" : tint
                    border.width: cell.line.open ? 1 : 0
                    border.color: tint
                    opacity: cell.line.open ? 0.6 : 1.0
                    Label {
                        anchors.centerIn: parent
                        visible: !cell.line.open
                        text: "✓"
                        color: "white"
                        font.pixelSize: 8
                        font.bold: true
                    }
                }
            }
            Component {
                id: textCell
                Label {
                    text: cell.column === 1 ? cell.line.title
                          : cell.column === 2 ? cell.line.detail : cell.line.percent + "%"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: cell.column === 1 ? Font.Medium : Font.Normal
                    color: cell.column === 1 ? palette.text
                           : cell.column === 3 && cell.line.open ? palette.text : palette.placeholderText
                }
            }
            Component {
                id: chevronCell
                SymbolIcon {
                    symbol: "chevron.right"
                    size: 10
                    // Kept in place on every line, so the columns line up.
                    opacity: cell.line.opens ? 0.5 : 0
                }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: cell.line.opens ? Qt.PointingHandCursor : Qt.ArrowCursor
                ToolTip.visible: containsMouse
                ToolTip.text: cell.line.help
                ToolTip.delay: 600
                onClicked: if (cell.line.opens) grid.reviewRequested()
            }
        }
    }
}
