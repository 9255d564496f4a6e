#pragma once

#include <QColor>
#include <QWidget>

// A rounded pane of a flat colour under its children.
class RoundedPane : public QWidget {
public:
    // A negative radius makes a capsule: half the pane's height.
    RoundedPane(QColor fill, qreal radius, QWidget* parent = nullptr);

    void setFill(QColor fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    qreal radius_;
};
