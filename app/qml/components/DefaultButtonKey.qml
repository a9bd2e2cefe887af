import QtQuick

// Return (and Enter) press a sheet's default button while it is shown and
// enabled, or the button that shows the keyboard's focus, so the button Return
// presses is the one the focus ring is on. A text area keeps its own Return,
// and so does a field marked `ownsReturn`, whose Return does something else
// (checks a key, adds an alias).
Shortcut {
    required property Item button
    readonly property Item focusItem: button.Window.activeFocusItem
    // Reached by the keyboard; radios, switches and boxes keep Return for the default button.
    readonly property Item focusedButton: focusItem !== null && focusItem !== button && focusItem.visualFocus === true
        && focusItem.checkable === false && focusItem.enabled && typeof focusItem.clicked === "function" ? focusItem : null
    sequences: ["Return", "Enter"]
    enabled: button.visible && (button.enabled || focusedButton !== null) && !(focusItem && focusItem.ownsReturn === true)
    onActivated: (focusedButton !== null ? focusedButton : button).clicked()
}
