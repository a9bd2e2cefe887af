import QtQuick

// One line of text whose digits all take the width of the widest digit, so a
// running time or a speed does not jitter as its digits change. Qt offers no
// switch for the font's tabular figures, so each digit is centred in a cell.
Item {
    id: tabular
    property string text
    property font font: Qt.application.font
    property color color: palette.windowText

    readonly property real digitWidth: {
        let widest = 0;
        for (let digit = 0; digit < 10; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)));
        return Math.ceil(widest);
    }

    implicitWidth: characters.implicitWidth
    implicitHeight: metrics.height
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: tabular.font
    }

    Row {
        id: characters
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: tabular.text.length
            Text {
                required property int index
                readonly property string character: tabular.text.charAt(index)
                readonly property bool digit: character >= "0" && character <= "9"
                width: digit ? tabular.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: character
                textFormat: Text.PlainText
                font: tabular.font
                color: tabular.color
                Accessible.ignored: true
            }
        }
    }
}
