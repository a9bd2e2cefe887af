/*
 * Implements the Desktop interface with Qt's application clipboard and revealFile(). Callers reach
 * the implementation only through Desktop::system(), and a QGuiApplication must exist before the
 * clipboard is used.
 */
#include "platform/Desktop.h"

#include "platform/FileReveal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace velmarin::app {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyText(const QString& text) override {
        auto* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    std::optional<QString> pastedText() override {
        const auto* data = QGuiApplication::clipboard()->mimeData();
        // A clipboard holding only an image gives nullopt, just as missing data does.
        if (data == nullptr || !data->hasText()) return std::nullopt;
        return data->text();
    }

    void reveal(const std::filesystem::path& path, RevealFailed failed) override {
        revealFile(path, std::move(failed));
    }
};

}  // namespace

std::unique_ptr<Desktop> Desktop::system() { return std::make_unique<SystemDesktop>(); }

}  // namespace velmarin::app
