import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// Work under way or just finished, along the bottom of the main window;
// absent when there is none.
Pane {
    id: bar
    required property QtObject activity
    visible: !activity.empty
    padding: 0
    implicitHeight: visible ? rows.implicitHeight : 0

    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Repeater {
            model: bar.activity
            delegate: ColumnLayout {
                id: entry
                required property string rowKind
                required property string rowKey
                required property bool dividerAfter
                required property var row
                Layout.fillWidth: true
                spacing: 0

                Loader {
                    Layout.fillWidth: true
                    sourceComponent: entry.rowKind === "pipeline" ? pipelineRow
                                     : entry.rowKind === "export" ? exportRow : remoteRow
                }
                MenuSeparator {
                    Layout.fillWidth: true
                    visible: entry.dividerAfter
                    padding: 0
                    topPadding: 0
                    bottomPadding: 0
                }

                Component {
                    id: pipelineRow
                    PipelineRow { row: entry.row; activity: bar.activity }
                }
                Component {
                    id: exportRow
                    ExportRow { row: entry.row; activity: bar.activity }
                }
                Component {
                    id: remoteRow
                    RemoteWorkRow { row: entry.row; activity: bar.activity }
                }
            }
        }
    }
}
