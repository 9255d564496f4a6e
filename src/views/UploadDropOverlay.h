#pragma once

#include <QWidget>

class QLabel;

// What the detail column shows over everything while files are dragged over it:
// a tinted rounded panel with a dashed accent border that says where the files go.
// It takes no clicks and no drops; those reach the column below.
class UploadDropOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOuterPadding = 14;
    static constexpr int kContentPadding = 18;
    static constexpr qreal kCornerRadius = 14;
    static constexpr qreal kBorderWidth = 3;
    static constexpr qreal kDashLength = 10;
    static constexpr qreal kDashGap = 8;

    explicit UploadDropOverlay(QWidget* parent = nullptr);

    // Without a TV the files have nowhere to go, and the last line says so.
    void setTVSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* detail_ = nullptr;
};
