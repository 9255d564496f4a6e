#pragma once

#include <QLabel>

// A line of plain text that ends in, or gives up its middle to, "…" where it is
// too narrow, rather than widening its row to the whole text. text() keeps the
// whole text, which is also what screen readers read.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};
