import QtQuick
import QtQuick.Controls

// A modal sheet over its window's content. It takes the keys as it opens and
// holds them until it closes: Tab goes round its own controls and no key
// reaches the window behind. Escape closes it, unless closing would throw away
// something typed in it.
Popup {
    id: sheet
    // Takes the keys as the sheet opens; when null, the first control of its Tab chain does.
    property Item firstFocus: null
    // Something typed and not kept yet: Escape leaves the sheet open, its Cancel or Close still closes it.
    property bool unsavedEdit: false
    // False while Escape must not end the sheet, as during a run only its own button stops.
    property bool closesOnEscape: true

    // True when a control of the sheet has the keys.
    function holdsFocus() {
        for (let item = contentItem.Window.activeFocusItem; item !== null; item = item.parent) {
            if (item === contentItem)
                return true;
        }
        return false;
    }
    // Gives the keys to `firstFocus`, else keeps them on a control that took
    // them as the sheet's content loaded (unless `anew`, for a page the sheet
    // turned to), else gives them to the first control.
    function takeFocus(anew) {
        const named = firstFocus !== null && firstFocus.visible && firstFocus.enabled;
        if (!named && !anew && holdsFocus() && contentItem.Window.activeFocusItem !== contentItem)
            return;
        const target = named ? firstFocus : contentItem.nextItemInFocusChain(true);
        if (target && target !== contentItem)
            target.forceActiveFocus(Qt.TabFocusReason);
        else
            contentItem.forceActiveFocus();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: closesOnEscape && !unsavedEdit ? Popup.CloseOnEscape : Popup.NoAutoClose
    onOpened: takeFocus(false)
}
