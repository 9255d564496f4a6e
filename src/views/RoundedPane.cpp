/*
 * Paints an antialiased rounded rectangle without an outline over the widget's whole area;
 * setFill() stores the colour and schedules the repaint.
 */
#include "views/RoundedPane.h"

#include <QPainter>

RoundedPane::RoundedPane(QColor fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void RoundedPane::setFill(QColor fill) {
    fill_ = fill;
    update();
}

void RoundedPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    // Worked out at each paint, so a capsule follows resizing: height 30 gives radius 15.
    const qreal radius = radius_ < 0 ? height() / 2.0 : radius_;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
