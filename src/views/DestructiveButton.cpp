/*
 * Colours a push button's text through its palette.
 */
#include "views/DestructiveButton.h"

DestructiveButton::DestructiveButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    QPalette colours = palette();
    // The Disabled group keeps its colour, so a disabled button still looks disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, textColor());
    setPalette(colours);
}

QColor DestructiveButton::textColor() {
    return QColor::fromRgbF(0.85f, 0.18f, 0.15f);
}
