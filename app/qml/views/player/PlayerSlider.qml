import QtQuick
import QtQuick.Controls

// The position slider. A drag only moves the knob; letting go seeks once.
Slider {
    id: slider
    required property QtObject player
    // The knob's place while the user drags it; NaN otherwise.
    property real scrubValue: NaN
    readonly property bool scrubbing: !isNaN(scrubValue)

    from: 0
    to: player ? Math.max(player.duration, 1) : 1
    enabled: player !== null && player.duration > 0
    value: scrubbing ? scrubValue : (player ? player.currentTime : 0)
    Accessible.name: "Position"

    function scrubTo(seconds) {
        scrubValue = seconds;
    }
    function endScrub() {
        if (scrubbing && player)
            player.seek(scrubValue);
        scrubValue = NaN;
        value = Qt.binding(() => scrubbing ? scrubValue : (player ? player.currentTime : 0));
    }

    onMoved: scrubTo(value)
    onPressedChanged: if (!pressed) endScrub()
}
