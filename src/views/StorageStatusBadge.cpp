/*
 * Paints a capsule and lets QLabel draw the text over it. setBadge() feeds both: the label's text
 * and palette, and the stored background that paintEvent() reads.
 */
#include "views/StorageStatusBadge.h"

#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QPainter>

StorageStatusBadge::StorageStatusBadge(const TVTileBadge& badge, Size size, QWidget* parent)
    : QLabel(parent) {
    const bool small = size == Size::Small;
    setFont(styledFont(small ? TextStyle::Caption2 : TextStyle::Caption, QFont::DemiBold));
    setContentsMargins(small ? QMargins(8, 4, 8, 4) : QMargins(10, 5, 10, 5));
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setBadge(badge);
}

void StorageStatusBadge::setBadge(const TVTileBadge& badge) {
    badge_ = badge;
    setOneLinePlainText(this, badge.text);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, badge.foreground);
    setPalette(colours);
    // The background is part of neither text nor palette, so a change of it alone needs this
    // repaint.
    update();
}

void StorageStatusBadge::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before QLabel opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge_.background);
        // Half the height gives round ends: 20 px high means a radius of 10.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}
