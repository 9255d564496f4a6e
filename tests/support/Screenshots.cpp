/*
 * mkpath() also succeeds when the folder already exists; the suffix selects the PNG format.
 */
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QDir>

bool saveScreenshot(const QImage& image, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    return QDir().mkpath(folder) && image.save(folder + u'/' + name + QStringLiteral(".png"));
}
