#pragma once

#include "upload/UploadListItem.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QProgressBar;
class QPushButton;

// The row of one queued or uploading file. The list recycles rows as it
// scrolls; its height is the same for every item.
class UploadQueueRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProgressSteps = 1000;
    static constexpr int kMaximumBarWidth = 360;

    explicit UploadQueueRow(QWidget* parent = nullptr);

    // An item equal to the one shown changes nothing, not even a repaint.
    void setItem(const UploadListItem& item);
    const UploadListItem& item() const { return item_; }

signals:
    // "Cancel" or "Remove" was pressed.
    void cancelRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showItem();
    void showStateSymbol();

    UploadListItem item_;

    QLabel* stateSymbol_;
    ElidedLabel* name_;
    QLabel* stateText_;
    QLabel* percent_;
    QLabel* speed_;
    QProgressBar* bar_;
    QPushButton* cancelButton_;
};
