#include "views/ApplicationIdentity.h"

#include "views/Icons.h"

#include <QGuiApplication>

namespace applicationIdentity {

QString desktopId() {
    // Set by the build, which names the installed desktop entry and icon after it as well.
    return QStringLiteral(YOXA_DESKTOP_ID);
}

void apply() {
    QGuiApplication::setDesktopFileName(desktopId());
    icons::setUpThemes();
    QGuiApplication::setWindowIcon(icons::applicationIcon());
}

} // namespace applicationIdentity
