#include "views/UploadDropArea.h"

#include "views/CoalescedRefresh.h"
#include "views/UploadDropOverlay.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace {

// Files are only read from where they are. A drop taken as a move would have
// the application they come from delete them, so it is taken as a copy or a
// link, and refused when the drag offers neither.
Qt::DropAction readingAction(Qt::DropActions possible) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction})
        if (possible.testFlag(action))
            return action;
    return Qt::IgnoreAction;
}

// Takes a drag of URLs the way a drop on the area will be taken.
bool takeDrag(QDropEvent* event) {
    const Qt::DropAction action = readingAction(event->possibleActions());
    if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

} // namespace

UploadDropArea::UploadDropArea(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("uploadDropArea"));
    setAcceptDrops(true);
    overlay_ = new UploadDropOverlay(this);
    overlay_->hide();

    new CoalescedRefresh(model_.get(), this, [this] { render(); });
    render();
}

QList<QUrl> UploadDropArea::uploadableDroppedFiles(const QList<QUrl>& dropped) {
    QList<QUrl> kept;
    for (const QUrl& url : dropped)
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            kept.append(url);
    return kept;
}

void UploadDropArea::dragEnterEvent(QDragEnterEvent* event) {
    if (takeDrag(event))
        setUploadDropTargeted(true);
}

void UploadDropArea::dragMoveEvent(QDragMoveEvent* event) {
    takeDrag(event);
}

void UploadDropArea::dragLeaveEvent(QDragLeaveEvent*) {
    setUploadDropTargeted(false);
}

void UploadDropArea::dropEvent(QDropEvent* event) {
    setUploadDropTargeted(false);
    const QList<QUrl> files = uploadableDroppedFiles(event->mimeData()->urls());
    if (files.isEmpty()) {
        event->ignore();
        model_->setStatusMessage(QStringLiteral("Drop one or more video files to upload"));
        return;
    }
    if (takeDrag(event))
        model_->queueUploadsFromPicker(files);
}

void UploadDropArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
}

// Raised each time it shows: the layout's widgets came after it.
void UploadDropArea::setUploadDropTargeted(bool targeted) {
    isUploadDropTargeted_ = targeted;
    if (targeted) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
    overlay_->setVisible(targeted);
}

void UploadDropArea::render() {
    overlay_->setTVSelected(model_->selectedDevice().has_value());
}
