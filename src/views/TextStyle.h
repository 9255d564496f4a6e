#pragma once

#include <QColor>
#include <QFont>
#include <optional>

class QPalette;
class QString;
class QWidget;

// The window's type scale, as sizes relative to the application font so that the
// user's font settings carry through.
enum class TextStyle {
    Body,        // the application font
    Title2,      // x 1.3
    Title3,      // x 1.15
    Headline,    // application size, demi-bold
    Subheadline, // x 0.92
    Callout,     // x 0.95
    Footnote,    // x 0.85
    Caption,     // x 0.85
    Caption2,    // x 0.8
};

// The style's font made from `base`; the application font when none is given.
// `weight` replaces the style's own weight (such as a bold title).
QFont styledFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
QFont styledFont(TextStyle style, const QFont& base, std::optional<QFont::Weight> weight);

void applyTextStyle(QWidget* widget, TextStyle style,
                    std::optional<QFont::Weight> weight = std::nullopt);

// Colours by their role in the window, from the palette so that they follow the
// theme. Secondary is for less important text.
QColor secondaryColor(const QPalette& palette);
QColor accentColor(const QPalette& palette);
QColor controlBackgroundColor(const QPalette& palette);

// Draws the widget's text in the secondary or the accent colour, following later
// changes of the palette.
void setSecondaryStyle(QWidget* widget);
void setAccentStyle(QWidget* widget);

// Keeps the widget at least as wide as `widestText` in its current font, so that
// changing figures such as "100%" or "00:00:00" do not shift what stands beside
// them (Qt 6.4 cannot ask the font for digits of one width).
void reserveWidthFor(QWidget* widget, const QString& widestText);
