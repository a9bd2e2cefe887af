import QtQuick

// The episode's words rolling over the square's lower third, laid out by the
// model; rows of 20 points filled from the top. Never takes a click.
Item {
    id: area
    required property QtObject subtitles
    required property int second

    enabled: false
    onWidthChanged: subtitles.setSize(width, height)
    onHeightChanged: subtitles.setSize(width, height)
    Component.onCompleted: subtitles.setSize(width, height)

    Binding {
        target: area.subtitles
        property: "second"
        value: area.second
    }

    Rectangle {
        objectName: "subtitleGradient"
        x: 0
        y: -28
        width: area.width
        height: area.height + 28
        opacity: area.subtitles.hasWords ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.3; color: Qt.rgba(0, 0, 0, 0.5) }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.65) }
        }
    }

    // The words of one line side by side; each fades as it lights up or goes out.
    component LineWords: Row {
        id: line
        property var words: []
        spacing: 4.5
        Repeater {
            model: line.words.length
            Text {
                required property int index
                readonly property var word: index < line.words.length ? line.words[index] : undefined
                readonly property bool lit: word !== undefined && word.lit
                text: word !== undefined ? word.text : ""
                textFormat: Text.PlainText
                color: "white"
                style: Text.Raised
                styleColor: Qt.rgba(0, 0, 0, 0.7)
                font.pixelSize: 15
                font.weight: Font.DemiBold
                opacity: lit ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: lit ? 250 : 900
                        easing.type: lit ? Easing.OutQuad : Easing.InQuad
                    }
                }
            }
        }
    }

    // One item per row, kept while the row count holds. When a row takes
    // another line, the old line fades out as the new one fades in.
    Column {
        x: 12
        y: 4
        width: area.width - 24
        Repeater {
            model: area.subtitles.rowCount
            Item {
                id: rowItem
                required property int index
                readonly property var row: area.subtitles.rows[index]
                property int shownLine: -1
                property var shownWords: []
                width: parent.width
                height: 20

                onRowChanged: {
                    const next = row ? row.line : -1;
                    if (next !== shownLine) {
                        if (shownLine >= 0) {
                            leaving.words = shownWords;
                            leavingFade.restart();
                        }
                        shownLine = next;
                        if (next >= 0)
                            enteringFade.restart();
                    }
                    shownWords = row ? row.words : [];
                }
                Component.onCompleted: {
                    shownLine = row ? row.line : -1;
                    shownWords = row ? row.words : [];
                }

                LineWords {
                    id: entering
                    objectName: "subtitleLine"
                    anchors.verticalCenter: parent.verticalCenter
                    words: rowItem.row ? rowItem.row.words : []
                }
                LineWords {
                    id: leaving
                    objectName: "leavingLine"
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: 0
                    visible: opacity > 0
                }
                NumberAnimation {
                    id: enteringFade
                    target: entering
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 300
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    id: leavingFade
                    target: leaving
                    property: "opacity"
                    from: 1
                    to: 0
                    duration: 300
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }
}
