#include "platform/Desktop.h"

#include "platform/FileReveal.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velmarin::app {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyText(const QString& text) override {
        auto* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    void reveal(const std::filesystem::path& path) override { revealFile(path); }
};

}  // namespace

std::unique_ptr<Desktop> Desktop::system() { return std::make_unique<SystemDesktop>(); }

}  // namespace velmarin::app
