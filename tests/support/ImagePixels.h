#pragma once

#include <QColor>

class QImage;

// The most opaque pixel of the image, the first of them in reading order: the
// colour of a symbol drawn on a transparent ground.
QColor mostOpaquePixel(const QImage& image);
