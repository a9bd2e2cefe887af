import QtQuick

// Work on another computer: turning arrows, for as long as they are shown.
SymbolIcon {
    symbol: "arrow.triangle.2.circlepath"
    size: 14
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1500
        loops: Animation.Infinite
        running: true
    }
}
