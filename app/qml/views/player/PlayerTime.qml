import QtQuick
import "../../components"

// A time as the player shows it, with digits of equal width; "—" while it is unknown.
TabularText {
    required property QtObject player
    property real seconds: 0
    property bool known: true
    text: player ? player.timeText(seconds, known) : ""
    font.pointSize: Qt.application.font.pointSize * 0.85
    opacity: 0.7
}
