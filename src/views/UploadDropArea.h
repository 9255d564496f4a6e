#pragma once

#include "model/DwexMacModel.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <memory>

class UploadDropOverlay;

// The detail column as the place to drop files for the upload queue. Whatever
// layout it is given fills it; while files are dragged over it, its overlay
// covers all of it.
class UploadDropArea : public QWidget {
    Q_OBJECT
public:
    explicit UploadDropArea(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

    // Files are being dragged over the area; the overlay shows exactly then.
    bool isUploadDropTargeted() const { return isUploadDropTargeted_; }

    // The dropped URLs that go to the upload queue, in their order: local files
    // that are not folders. A file that cannot be looked at (such as one that has
    // gone) stays, for the queue to report.
    static QList<QUrl> uploadableDroppedFiles(const QList<QUrl>& dropped);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUploadDropTargeted(bool targeted);
    void render();

    std::shared_ptr<DwexMacModel> model_;
    UploadDropOverlay* overlay_ = nullptr;
    bool isUploadDropTargeted_ = false;
};
