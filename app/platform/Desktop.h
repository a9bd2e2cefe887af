#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <QString>

#include "platform/FileReveal.h"

namespace velmarin::app {

// What the windows ask of the desktop: the clipboard and the file manager.
// Main thread only.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Replaces whatever the clipboard held with plain text.
    virtual void copyText(const QString& text) = 0;
    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<QString> pastedText() = 0;
    // Shows the file or folder selected in the file manager; `failed` hears
    // when the desktop can't.
    virtual void reveal(const std::filesystem::path& path, RevealFailed failed) = 0;

    // The session's own: the clipboard of the GUI application, and
    // org.freedesktop.FileManager1 over D-Bus, else the folder opened.
    static std::unique_ptr<Desktop> system();
};

}  // namespace velmarin::app
