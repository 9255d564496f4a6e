/*
 * Builds fonts by scaling a base font and choosing a weight, and maps roles in the window to
 * palette entries. applyTextStyle() goes through styledFont(), which starts from the application
 * font, so applying a style twice does not scale twice. The colour getters return the value of the
 * moment, while the two style setters store a palette role that the widget resolves when it
 * paints.
 */
#include "views/TextStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

namespace {

double sizeFactor(TextStyle style) {
    switch (style) {
    case TextStyle::Title2:
        return 1.3;
    case TextStyle::Title3:
        return 1.15;
    case TextStyle::Subheadline:
        return 0.92;
    case TextStyle::Callout:
        return 0.95;
    case TextStyle::Footnote:
    case TextStyle::Caption:
        return 0.85;
    case TextStyle::Caption2:
        return 0.8;
    case TextStyle::Body:
    case TextStyle::Headline:
        break;
    }
    return 1.0;
}

QFont::Weight defaultWeight(TextStyle style) {
    return style == TextStyle::Headline ? QFont::DemiBold : QFont::Normal;
}

// A 10 pt font scaled by 1.3 becomes 13 pt. A 13 px font scaled by 0.85 gives 11.05, rounded to 11
// px, and never falls below 1 px.
void scaleSize(QFont& font, double factor) {
    // A font set in pixels has no point size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
}

} // namespace

QFont styledFont(TextStyle style, std::optional<QFont::Weight> weight) {
    return styledFont(style, QApplication::font(), weight);
}

QFont styledFont(TextStyle style, const QFont& base, std::optional<QFont::Weight> weight) {
    QFont font = base;
    scaleSize(font, sizeFactor(style));
    // The base's own weight is not kept: a bold base without `weight` gives a normal Body.
    font.setWeight(weight.value_or(defaultWeight(style)));
    return font;
}

void applyTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight) {
    widget->setFont(styledFont(style, weight));
}

QColor secondaryColor(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor controlBackgroundColor(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

void setSecondaryStyle(QWidget* widget) {
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void setAccentStyle(QWidget* widget) {
    widget->setForegroundRole(QPalette::Highlight);
}

void reserveWidthFor(QWidget* widget, const QString& widestText) {
    const QMargins margins = widget->contentsMargins();
    // Measured once, so set the widget's font and margins before the call.
    widget->setMinimumWidth(widget->fontMetrics().horizontalAdvance(widestText) + margins.left() +
                            margins.right());
}
