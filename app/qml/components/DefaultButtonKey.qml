import QtQuick

// Return (and Enter) press a sheet's default button while it is shown and
// enabled. A text area keeps its own Return, and so does a field marked
// `ownsReturn`, whose Return does something else (checks a key, adds an alias).
Shortcut {
    required property Item button
    readonly property Item focusItem: button.Window.activeFocusItem
    sequences: ["Return", "Enter"]
    enabled: button.visible && button.enabled && !(focusItem && focusItem.ownsReturn === true)
    onActivated: button.clicked()
}
