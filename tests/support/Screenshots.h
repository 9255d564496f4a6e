#pragma once

#include <QImage>
#include <QString>

// Saves a picture of a view as screenshots/NAME.png beside the test program,
// for people to look at; false when it could not be written.
bool saveScreenshot(const QImage& image, const QString& name);
