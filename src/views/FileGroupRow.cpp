#include "views/FileGroupRow.h"

FileGroupRow::FileGroupRow(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(96);
}

void FileGroupRow::setInputs(const FileGroupRowInputs& inputs) {
    inputs_ = inputs;
}
