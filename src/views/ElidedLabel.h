#pragma once

#include <QLabel>

// A label of one line that leaves part of its text out where it is too narrow,
// rather than widening its row to the whole text or wrapping it. The text is
// shown literally; the whole text is the tooltip and what screen readers read.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // Changes nothing when the text is the one shown already.
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // The width of the whole text, and as narrow as the layout makes it; always
    // one line high, whatever it shows.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString fullText_;
};
