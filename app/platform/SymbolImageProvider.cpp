/*
 * Turns symbol names into icons for QML image requests and C++ callers. A name is looked up in the
 * symbol table, then the theme is asked for its icon with the bundled SVG as fallback.
 * `chooseIconTheme` sets the theme those lookups use.
 */
#include "platform/SymbolImageProvider.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "rules/SymbolIcons.h"

Q_LOGGING_CATEGORY(lcSymbols, "velmarin.symbols")

namespace velmarin::app {

namespace {

QString bundled(std::string_view fallback) {
    return QStringLiteral(":/velmarin/resources/icons/") +
           QString::fromUtf8(fallback.data(), qsizetype(fallback.size())) + QStringLiteral(".svg");
}

}  // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QIcon SymbolImageProvider::icon(const QString& symbol) {
    const QByteArray name = symbol.toUtf8();
    const SymbolIcon* entry = symbolIcon(std::string_view(name.constData(), std::size_t(name.size())));
    if (!entry) {
        qCWarning(lcSymbols) << "no icon for the symbol" << symbol;
        return QIcon(bundled("circle"));
    }
    const QIcon fallback(bundled(entry->fallback));
    // An entry without a theme name is drawn from the bundle under any theme.
    if (entry->themeName.empty()) return fallback;
    return QIcon::fromTheme(QString::fromUtf8(entry->themeName.data(), qsizetype(entry->themeName.size())), fallback);
}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    // A request with a side of zero or less, such as 32 by 0, gets 16 by 16.
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
    const QPixmap pixmap = icon(id).pixmap(wanted);
    if (size) *size = pixmap.size();
    return pixmap;
}

void SymbolImageProvider::chooseIconTheme() {
    // `hicolor` is the standard's fallback theme, so it counts as none chosen; any other name is
    // kept.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QStringLiteral("hicolor")) return;
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory)) {
        if (QDir(folder).exists(QStringLiteral("Adwaita/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

}  // namespace velmarin::app
