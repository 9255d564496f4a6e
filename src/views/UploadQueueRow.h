#pragma once

#include "upload/UploadListItem.h"

#include <QWidget>

// The row of one queued or uploading file. The list recycles rows as it
// scrolls; its height is the same for every item.
class UploadQueueRow : public QWidget {
    Q_OBJECT
public:
    explicit UploadQueueRow(QWidget* parent = nullptr);

    void setItem(const UploadListItem& item);
    const UploadListItem& item() const { return item_; }

signals:
    // "Cancel" or "Remove" was pressed.
    void cancelRequested();

private:
    UploadListItem item_;
};
