#include "views/UploadQueueRow.h"

UploadQueueRow::UploadQueueRow(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(60);
}

void UploadQueueRow::setItem(const UploadListItem& item) {
    item_ = item;
}
