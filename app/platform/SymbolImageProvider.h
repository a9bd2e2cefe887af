#pragma once

#include <QIcon>
#include <QQuickImageProvider>

namespace velmarin::app {

// "image://symbol/<symbol name>": the theme's icon of the symbol when the
// desktop's icon theme has it, else the drawing bundled with the application.
// A name missing from the symbol table is a fault of the view: it is logged
// and drawn as a plain circle.
class SymbolImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "symbol";

    SymbolImageProvider();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon of a symbol, for menus and C++ callers.
    static QIcon icon(const QString& symbol);
    // When the platform names no theme, use one that is installed.
    static void chooseIconTheme();
};

}  // namespace velmarin::app
