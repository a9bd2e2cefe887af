pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The help documents laid out block by block, each block a selectable text.
ListView {
    id: list
    // HelpBlockList of the help content.
    property var blocks: null
    // Row of the block last scrolled to, -1 before any.
    property int revealedIndex: -1
    signal linkActivated(string link)

    // Scrolls, animated, so that the block with this identifier is at the top.
    function reveal(blockId) {
        if (!blocks) return
        const index = blocks.indexOf(blockId)
        if (index < 0) return
        revealedIndex = index
        scroll.stop()
        const from = contentY
        positionViewAtIndex(index, ListView.Beginning)
        const to = contentY
        contentY = from
        scroll.from = from
        scroll.to = to
        scroll.start()
    }

    readonly property real textWidth: Math.max(0, Math.min(width - 64, 720 - 64))

    clip: true
    model: blocks
    spacing: 10
    topMargin: 24
    bottomMargin: 24
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

    NumberAnimation {
        id: scroll
        target: list
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    delegate: Item {
        id: block
        required property string blockId
        required property string kind
        required property string richText
        required property string plainText
        required property int level
        required property string marker
        required property real indent

        readonly property real topSpace: kind === "heading" ? (level === 1 ? 4 : 14) : kind === "divider" ? 14 : 0
        readonly property real bottomSpace: kind === "heading" ? 2 : kind === "divider" ? 14 : 0

        objectName: blockId
        x: 32
        width: list.textWidth
        height: topSpace + body.height + bottomSpace

        Item {
            id: body
            y: block.topSpace
            width: parent.width
            height: block.kind === "divider" ? 1
                  : block.kind === "code" ? codeText.implicitHeight + 20
                  : block.kind === "listItem" ? itemText.implicitHeight
                  : text.implicitHeight

            TextEdit {
                id: text
                visible: block.kind === "heading" || block.kind === "paragraph"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                text: visible ? block.richText : ""
                color: system.text
                selectionColor: system.highlight
                selectedTextColor: system.highlightedText
                font.pixelSize: block.kind !== "heading" ? Qt.application.font.pixelSize
                              : block.level === 1 ? Qt.application.font.pixelSize + 12
                              : block.level === 2 ? Qt.application.font.pixelSize + 6
                              : block.level === 3 ? Qt.application.font.pixelSize + 3
                              : Qt.application.font.pixelSize + 1
                font.weight: block.kind !== "heading" ? Font.Normal : block.level === 1 ? Font.Bold : Font.DemiBold
                onLinkActivated: link => list.linkActivated(link)
            }

            Label {
                id: markerText
                visible: block.kind === "listItem"
                x: block.indent
                width: 22
                horizontalAlignment: Text.AlignRight
                text: block.marker
                textFormat: Text.PlainText
                opacity: 0.65
            }
            TextEdit {
                id: itemText
                visible: block.kind === "listItem"
                x: block.indent + 22 + 8
                width: Math.max(0, parent.width - x)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                text: visible ? block.richText : ""
                color: system.text
                selectionColor: system.highlight
                selectedTextColor: system.highlightedText
                onLinkActivated: link => list.linkActivated(link)
            }

            Rectangle {
                visible: block.kind === "code"
                anchors.fill: parent
                radius: 6
                color: Qt.rgba(system.text.r, system.text.g, system.text.b, 0.07)
                TextEdit {
                    id: codeText
                    x: 10
                    y: 10
                    width: parent.width - 20
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.PlainText
                    text: block.kind === "code" ? block.plainText : ""
                    font.family: "monospace"
                    color: system.text
                    selectionColor: system.highlight
                    selectedTextColor: system.highlightedText
                }
            }

            Rectangle {
                visible: block.kind === "divider"
                width: parent.width
                height: 1
                color: system.mid
            }
        }
    }

    SystemPalette { id: system }
}
