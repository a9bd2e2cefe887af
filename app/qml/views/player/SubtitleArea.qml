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

    // Delegates stay while the row count and each row's word count hold, so
    // a word fades as it lights up or goes out.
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
                width: parent.width
                height: 20
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4.5
                    Repeater {
                        model: rowItem.row ? rowItem.row.words.length : 0
                        Text {
                            required property int index
                            readonly property var word: rowItem.row && index < rowItem.row.words.length ? rowItem.row.words[index] : undefined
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
            }
        }
    }
}
