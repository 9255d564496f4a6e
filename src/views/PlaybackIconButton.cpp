#include "views/PlaybackIconButton.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// The symbol's shape filled with one colour; theme symbols come in a fixed colour
// of their own that would vanish on a dark palette.
QPixmap tintedPixmap(const QIcon& symbol, const QColor& colour, int size, qreal pixelRatio) {
    QPixmap pixmap = symbol.pixmap(QSize(size, size), pixelRatio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), colour);
    return pixmap;
}

} // namespace

PlaybackIconButton::PlaybackIconButton(const QIcon& symbol, const QString& label,
                                       std::optional<QColor> tint, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), tint_(std::move(tint)) {
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kSymbolSize, kSymbolSize));
    setLabel(label);
    updateTintedIcon();
}

void PlaybackIconButton::setSymbol(const QIcon& symbol) {
    symbol_ = symbol;
    updateTintedIcon();
}

void PlaybackIconButton::setTint(std::optional<QColor> tint) {
    tint_ = std::move(tint);
    updateTintedIcon();
}

void PlaybackIconButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

void PlaybackIconButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateTintedIcon();
}

void PlaybackIconButton::updateTintedIcon() {
    const QColor colour = tint_.value_or(palette().color(QPalette::ButtonText));
    QIcon tinted;
    // Sharp on ordinary and on high-density screens alike.
    for (const qreal pixelRatio : {1.0, 2.0}) {
        const QPixmap pixmap = tintedPixmap(symbol_, colour, kSymbolSize, pixelRatio);
        if (!pixmap.isNull())
            tinted.addPixmap(pixmap);
    }
    setIcon(tinted);
}
