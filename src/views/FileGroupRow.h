#pragma once

#include "client/RemoteFile.h"
#include "views/FileGroupRowInputs.h"

#include <QWidget>

// The library row of one file group. It shows its inputs and reports what the
// user asks for; it touches no model state. The list recycles rows as it
// scrolls: a row given another group (another group id) starts afresh.
//
// Its height depends only on its inputs, never on its width (a long title is
// elided), so that the list can place rows it has not built.
class FileGroupRow : public QWidget {
    Q_OBJECT
public:
    explicit FileGroupRow(QWidget* parent = nullptr);

    void setInputs(const FileGroupRowInputs& inputs);
    const FileGroupRowInputs& inputs() const { return inputs_; }

signals:
    void hoverChanged(bool inside);
    void primaryActionRequested();
    void moveStorageRequested();
    void attachSubtitleRequested();
    void downloadRequested(const RemoteFile& file);
    void cancelDownloadRequested();
    void deleteRequested();

private:
    FileGroupRowInputs inputs_;
};
