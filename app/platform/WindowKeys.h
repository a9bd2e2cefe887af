#pragma once

class QQuickItem;
class QQuickWindow;

namespace velmarin::app {

// Gives a secondary window the platform's close key (Ctrl+W) and Escape.
// Escape leaves the window open while it holds an unsaved edit: any visible
// item of it whose `unsavedEdit` property is true, such as a typed token not
// saved yet. While a sheet or menu is open in the window both keys are its own.
void closeWithKeys(QQuickWindow* window);

// True when a visible item at or under `item` says it holds an unsaved edit.
bool holdsUnsavedEdit(const QQuickItem* item);

// Lets the windows' Ctrl keys (Ctrl+N, Ctrl+Q, ...) through while text that
// can be selected but not edited has the focus: such a text claimed every key
// with a modifier for itself and did nothing with it. It keeps Copy and
// Select All. Once per process; later calls change nothing.
void passWindowKeysByReadOnlyText();

}  // namespace velmarin::app
