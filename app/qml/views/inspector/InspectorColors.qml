import QtQuick

// The tints the inspector's rules name and the eight speaker colours
// (blue, orange, green, purple, pink, teal, brown, indigo).
QtObject {
    readonly property var speakerPalette: ["#0a84ff", "#ff9f0a", "#30b050", "#af52de", "#ff2d55", "#30b0c7", "#a2845e", "#5856d6"]

    function tint(name) {
        switch (name) {
        case "green": return "#2e8b3e"
        case "blue": return "#1e6fd9"
        case "orange": return "#c26a00"
        default: return "#808080"
        }
    }

    function speaker(index) {
        return speakerPalette[((index % 8) + 8) % 8]
    }
}
