#pragma once

#include <QList>

class FileGroupRow;
class QWidget;

// The library rows on screen under `root`, top to bottom: the list builds
// widgets for those alone and keeps spare ones hidden.
QList<FileGroupRow*> shownGroupRows(const QWidget& root);
