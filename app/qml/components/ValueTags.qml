pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A list of values as small rounded tags that wrap over as many rows as the
// width needs, or `emptyText` when there are none. A tag's text can be
// selected and copied.
Flow {
    id: tags
    property var values: []
    property string emptyText: ""
    spacing: 6

    Label {
        objectName: "emptyTags"
        visible: tags.values.length === 0
        text: tags.emptyText
        textFormat: Text.PlainText
        opacity: 0.4
    }
    Repeater {
        model: tags.values
        delegate: Rectangle {
            id: tag
            required property string modelData
            readonly property color accent: palette.highlight
            width: tagText.implicitWidth + 16
            height: tagText.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(accent.r, accent.g, accent.b, 0.12)
            TextEdit {
                id: tagText
                anchors.centerIn: parent
                text: tag.modelData
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: palette.windowText
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
            }
        }
    }
}
