import QtQuick

// Work on another computer: turning arrows, for as long as they are shown.
// A hidden one stands still: a running animation makes its window draw every
// frame, and every state dot of a table holds one.
SymbolIcon {
    id: spinner
    symbol: "arrow.triangle.2.circlepath"
    size: 14
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1500
        loops: Animation.Infinite
        running: spinner.visible
    }
}
