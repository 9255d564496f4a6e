/*
 * Builds a fixed-size, icon-only button; setLabel() writes the tooltip and the accessible name
 * together, so one call keeps the two the same.
 */
#include "views/PlaybackIconButton.h"

PlaybackIconButton::PlaybackIconButton(const QIcon& symbol, const QString& label, QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kSymbolSize, kSymbolSize));
    setSymbol(symbol);
    setLabel(label);
}

void PlaybackIconButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}
