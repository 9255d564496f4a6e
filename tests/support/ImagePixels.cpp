#include "support/ImagePixels.h"

#include <QImage>

QColor mostOpaquePixel(const QImage& image) {
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A strict comparison keeps the first of equals; an empty or fully transparent image
            // yields Qt::transparent.
            if (pixel.alpha() > best.alpha())
                best = pixel;
        }
    }
    return best;
}
