/*
 * Lays out a symbol and two lines of text in the middle of the overlay and paints the tinted,
 * dashed panel behind them. The constructor builds the child widgets, and setTVSelected()
 * afterwards changes only the last line's text. paintEvent() derives the panel from the current
 * size and palette each time, so no geometry or accent colour is stored between paints.
 */
#include "views/UploadDropOverlay.h"

#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kSymbolSize = 24;
constexpr qreal kFillOpacity = 0.14;
constexpr qreal kBorderOpacity = 0.9;
constexpr qreal kBorderMiterLimit = 10;

// Takes the colour by value, so the caller's accent stays opaque and can serve both the fill and
// the border.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

QLabel* makeCentredLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = makePlainTextLabel(text, parent);
    applyTextStyle(label, style);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Dash lengths of a QPen count in pen widths.
QPen dashedBorderPen(const QColor& colour) {
    QPen pen(colour, UploadDropOverlay::kBorderWidth);
    // A dash of 10 at a width of 3 is given as about 3.33 and a gap of 8 as about 2.67. The
    // division is in qreal, so nothing is truncated.
    pen.setDashPattern({UploadDropOverlay::kDashLength / UploadDropOverlay::kBorderWidth,
                        UploadDropOverlay::kDashGap / UploadDropOverlay::kBorderWidth});
    pen.setDashOffset(0);
    // Other caps would extend each dash by half the pen width at both ends and shorten the gaps by
    // 3 in all.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(kBorderMiterLimit);
    return pen;
}

} // namespace

UploadDropOverlay::UploadDropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("uploadDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* stack = new QVBoxLayout(this);
    // 14 outside the panel plus 18 inside it keeps the content 32 from the widget's edge.
    const int margin = kOuterPadding + kContentPadding;
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    stack->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("uploadDropSymbol"));
    symbol->setPixmap(icons::tinted(icons::symbol(icons::Symbol::SquareAndArrowUpOnSquare),
                                    palette().color(QPalette::WindowText))
                          .pixmap(kSymbolSize, kSymbolSize));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);

    QLabel* title =
        makeCentredLabel(QStringLiteral("Drop video files to upload"), TextStyle::Headline, this);
    title->setObjectName(QStringLiteral("uploadDropTitle"));
    stack->addWidget(title);

    detail_ = makeCentredLabel(QString(), TextStyle::Subheadline, this);
    detail_->setObjectName(QStringLiteral("uploadDropDetail"));
    setSecondaryStyle(detail_);
    stack->addWidget(detail_);
    stack->addStretch(1);

    // Needs detail_, so it comes after the label is made; until told otherwise the overlay asks
    // for a TV.
    setTVSelected(false);
}

void UploadDropOverlay::setTVSelected(bool selected) {
    detail_->setText(selected ? QStringLiteral("Files will be added to the upload queue")
                              : QStringLiteral("Select a TV first"));
}

void UploadDropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    const QRectF panel =
        QRectF(rect()).adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);

    // The fill is drawn without a pen, or the painter's default outline would show around the
    // panel.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, kFillOpacity));
    painter.drawRoundedRect(panel, kCornerRadius, kCornerRadius);

    // The border lies inside the panel's edge: its path runs half a line width in,
    // with the corners rounded by as much less.
    const qreal inset = kBorderWidth / 2;
    // The inset is 3 / 2 = 1.5, so the path's corner radius is 14 - 1.5 = 12.5 and the stroke's
    // outer edge meets the fill's edge with its radius of 14.
    painter.setPen(dashedBorderPen(withOpacity(accent, kBorderOpacity)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                            kCornerRadius - inset);
}
