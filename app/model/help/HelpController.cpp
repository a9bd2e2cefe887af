/*
 * Reads the help documents from one folder and fills the sidebar and the block list from the same
 * parsed result, so both describe the same text.
 */
#include "model/help/HelpController.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "support/Url.h"

namespace velmarin::app {

HelpController::HelpController(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), blocks_(this), sidebar_(this) {}

void HelpController::load() {
    const auto documents = HelpContents::load([this](std::string_view fileName) -> std::optional<std::string> {
        QFile file(folder_ + QLatin1Char('/') +
                   QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size())) + QStringLiteral(".md"));
        // A file that can't be opened is reported as absent rather than as empty text.
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll().toStdString();
    });
    sidebar_.reset(documents);
    blocks_.reset(documents);
}

bool HelpController::openLink(const QString& link) {
    const auto parsed = Url::parseAbsolute(link.toStdString());
    // Checked before the desktop sees the link; false means either refused here or not opened by
    // the system.
    if (!parsed || !parsed->isHttpOrHttps()) return false;
    return QDesktopServices::openUrl(QUrl(link));
}

}  // namespace velmarin::app
