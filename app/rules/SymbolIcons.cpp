/*
 * Looks up the icon for a symbol name in a constant table, which is searched by halves and
 * therefore has to stay sorted by symbol. symbolIcon() answers for a single name, while
 * symbolIcons() hands out the whole table for going through every entry. Both give views into the
 * same static data, so nothing is allocated or copied and there is no setup to run first. Several
 * symbols may share a theme name or a drawing, as the plain and filled variants do, but each
 * symbol has one entry of its own.
 */
#include "rules/SymbolIcons.h"

#include <algorithm>
#include <array>

namespace velmarin {

namespace {

// Sorted by symbol name. No theme name where the themes draw something else
// (two arrows for radio waves, a star for sparkles): the bundled drawing then.
constexpr std::array table{
    SymbolIcon{"antenna.radiowaves.left.and.right", "", "antenna"},
    SymbolIcon{"arrow.clockwise", "view-refresh-symbolic", "refresh"},
    SymbolIcon{"arrow.down.circle", "folder-download-symbolic", "arrow-down"},
    SymbolIcon{"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic", "refresh"},
    SymbolIcon{"arrow.triangle.merge", "object-merge-symbolic", "merge"},
    SymbolIcon{"arrow.up.circle", "go-up-symbolic", "arrow-up"},
    SymbolIcon{"arrow.uturn.backward", "edit-undo-symbolic", "undo"},
    SymbolIcon{"captions.bubble", "user-available-symbolic", "bubble"},
    SymbolIcon{"captions.bubble.fill", "user-available-symbolic", "bubble"},
    SymbolIcon{"checklist", "view-list-symbolic", "list"},
    SymbolIcon{"checkmark", "object-select-symbolic", "check"},
    SymbolIcon{"checkmark.circle", "emblem-ok-symbolic", "check"},
    SymbolIcon{"checkmark.circle.fill", "emblem-ok-symbolic", "check"},
    SymbolIcon{"checkmark.seal.fill", "emblem-ok-symbolic", "check"},
    SymbolIcon{"chevron.down", "go-down-symbolic", "chevron-down"},
    SymbolIcon{"chevron.left", "go-previous-symbolic", "chevron-left"},
    SymbolIcon{"chevron.right", "go-next-symbolic", "chevron-right"},
    SymbolIcon{"chevron.up", "go-up-symbolic", "chevron-up"},
    SymbolIcon{"circle", "radio-symbolic", "circle"},
    SymbolIcon{"circle.dotted", "", "dotted-circle"},
    SymbolIcon{"clock", "document-open-recent-symbolic", "clock"},
    SymbolIcon{"clock.arrow.circlepath", "document-open-recent-symbolic", "clock"},
    SymbolIcon{"cloud", "weather-overcast-symbolic", "globe"},
    SymbolIcon{"desktopcomputer", "computer-symbolic", "computer"},
    SymbolIcon{"doc.on.clipboard", "edit-paste-symbolic", "document"},
    SymbolIcon{"doc.on.doc", "edit-copy-symbolic", "document"},
    SymbolIcon{"doc.text", "text-x-generic-symbolic", "document"},
    SymbolIcon{"dot.radiowaves.left.and.right", "", "antenna"},
    SymbolIcon{"ellipsis.circle", "view-more-horizontal-symbolic", "ellipsis"},
    SymbolIcon{"exclamationmark.circle", "dialog-error-symbolic", "warning"},
    SymbolIcon{"exclamationmark.circle.fill", "dialog-error-symbolic", "warning"},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning-symbolic", "warning"},
    SymbolIcon{"exclamationmark.triangle.fill", "dialog-warning-symbolic", "warning"},
    SymbolIcon{"eye.slash", "view-conceal-symbolic", "eye-slash"},
    SymbolIcon{"folder", "folder-symbolic", "folder"},
    SymbolIcon{"forward.end.fill", "media-skip-forward-symbolic", "skip-forward"},
    SymbolIcon{"gearshape", "emblem-system-symbolic", "gear"},
    SymbolIcon{"globe", "web-browser-symbolic", "globe"},
    SymbolIcon{"gobackward.15", "media-seek-backward-symbolic", "seek-backward"},
    SymbolIcon{"goforward.30", "media-seek-forward-symbolic", "seek-forward"},
    SymbolIcon{"hand.raised", "", "hand"},
    SymbolIcon{"icloud", "folder-remote-symbolic", "globe"},
    SymbolIcon{"info.circle", "dialog-information-symbolic", "info"},
    SymbolIcon{"key", "dialog-password-symbolic", "key"},
    SymbolIcon{"laptopcomputer", "computer-symbolic", "computer"},
    SymbolIcon{"line.3.horizontal.decrease.circle", "", "filter"},
    SymbolIcon{"list.bullet", "view-list-symbolic", "list"},
    SymbolIcon{"lock", "changes-prevent-symbolic", "lock"},
    SymbolIcon{"magnifyingglass", "edit-find-symbolic", "search"},
    SymbolIcon{"minus", "list-remove-symbolic", "minus"},
    SymbolIcon{"network", "network-workgroup-symbolic", "network"},
    SymbolIcon{"nosign", "action-unavailable-symbolic", "nosign"},
    SymbolIcon{"pause.fill", "media-playback-pause-symbolic", "pause"},
    SymbolIcon{"person.2", "system-users-symbolic", "people"},
    SymbolIcon{"person.2.wave.2", "system-users-symbolic", "people"},
    SymbolIcon{"person.badge.clock", "avatar-default-symbolic", "person"},
    SymbolIcon{"person.crop.circle.badge.minus", "avatar-default-symbolic", "person"},
    SymbolIcon{"person.crop.circle.badge.xmark", "avatar-default-symbolic", "person"},
    SymbolIcon{"person.fill", "avatar-default-symbolic", "person"},
    SymbolIcon{"person.wave.2", "avatar-default-symbolic", "person"},
    SymbolIcon{"photo", "image-x-generic-symbolic", "photo"},
    SymbolIcon{"play.fill", "media-playback-start-symbolic", "play"},
    SymbolIcon{"plus", "list-add-symbolic", "plus"},
    SymbolIcon{"questionmark.bubble", "help-faq-symbolic", "question"},
    SymbolIcon{"questionmark.circle", "help-about-symbolic", "question"},
    SymbolIcon{"safari", "web-browser-symbolic", "globe"},
    SymbolIcon{"shippingbox", "package-x-generic-symbolic", "box"},
    SymbolIcon{"sidebar.trailing", "view-dual-symbolic", "sidebar"},
    SymbolIcon{"sparkles", "", "sparkles"},
    SymbolIcon{"sparkles.rectangle.stack", "", "sparkles"},
    SymbolIcon{"square.and.arrow.down", "document-save-symbolic", "arrow-down"},
    SymbolIcon{"square.grid.2x2", "view-grid-symbolic", "grid"},
    SymbolIcon{"stop.fill", "media-playback-stop-symbolic", "stop"},
    SymbolIcon{"tablecells", "x-office-spreadsheet-symbolic", "grid"},
    SymbolIcon{"text.badge.minus", "format-text-strikethrough-symbolic", "document"},
    SymbolIcon{"text.quote", "format-justify-left-symbolic", "document"},
    SymbolIcon{"trash", "user-trash-symbolic", "trash"},
    SymbolIcon{"tray", "mail-inbox-symbolic", "box"},
    SymbolIcon{"wand.and.stars", "", "wand"},
    SymbolIcon{"waveform", "", "waveform"},
    SymbolIcon{"wifi.exclamationmark", "network-wireless-no-route-symbolic", "warning"},
    SymbolIcon{"xmark.circle", "window-close-symbolic", "cross"},
    SymbolIcon{"xmark.circle.fill", "window-close-symbolic", "cross"},
    SymbolIcon{"xmark.seal", "window-close-symbolic", "cross"},
};

}  // namespace

// The span points at the table itself, which lives as long as the program, so callers may keep it
// or the entries in it. Its length follows the table, whose size is deduced from the entries, so
// adding an icon needs no count to be changed. Entries come in symbol order, not in any order of
// use.
std::span<const SymbolIcon> symbolIcons() { return table; }

// Matches the whole name exactly, with case and dots counting: "folder" is found, while "Folder"
// is not, and a variant such as "circle.dotted" never falls back to "circle". The result points
// into the static table, so the caller doesn't own it and must not free it, but has to check it
// for null before use.
const SymbolIcon* symbolIcon(std::string_view symbol) {
    // The binary search relies on the table being in plain byte order, where a dot sorts before
    // digits and digits before letters, and a name sorts before its own extensions: "clock" comes
    // before "clock.arrow.circlepath", and "arrow.triangle.2.circlepath" before
    // "arrow.triangle.merge". An entry put in the wrong place could make itself or others
    // impossible to find, without any error.
    const auto found = std::lower_bound(
        table.begin(), table.end(), symbol,
        [](const SymbolIcon& icon, std::string_view name) { return icon.symbol < name; });
    // The search yields the first entry not less than the name, which need not be equal to it.
    // "gear" lands on "gearshape" and is turned down by the comparison; "zoom" sorts after
    // everything and gives end(), which has to be ruled out before the entry is read.
    if (found == table.end() || found->symbol != symbol) return nullptr;
    // Dereferencing first turns the array iterator into a plain pointer, whatever type the
    // iterator has.
    return &*found;
}

}  // namespace velmarin
