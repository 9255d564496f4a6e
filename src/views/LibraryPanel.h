#pragma once

#include "model/DwexMacModel.h"
#include "views/LibraryList.h"
#include "views/LibraryRowInputs.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class CoalescedRefresh;
class DeleteConfirmation;
class LibraryOverlay;
class SubtitleAttachment;

// The selected TV's library: the video playing here above, the upload queue
// and the file groups the search keeps, with what explains an empty list laid
// over them, and the remote playback dock below. It turns the rows' requests into the model's
// operations, through a confirmation for a delete and a file dialog for a
// subtitle.
class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPanel(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

    // The toolbar's search, as typed.
    void setSearchText(const QString& text);

private:
    void render();
    void renderRows();
    void filterGroups();
    void renderOverlay();
    void updateRowContext();
    const std::vector<bool>& uploadFlags();
    LibraryList::Rows makeRows();

    void onGroupHoverChanged(const QString& groupId, bool inside);
    void onPrimaryAction(const FileGroupRowInputs& row);
    void onMoveStorage(const FileGroupRowInputs& row);
    void onAttachSubtitle(const FileGroupRowInputs& row);
    void onDownload(const RemoteFile& file);
    void onDelete(const FileGroupRowInputs& row);

    std::shared_ptr<DwexMacModel> model_;
    CoalescedRefresh* refresh_ = nullptr;
    LibraryList* list_ = nullptr;
    LibraryOverlay* overlay_ = nullptr;
    SubtitleAttachment* subtitleAttachment_ = nullptr;
    DeleteConfirmation* deleteConfirmation_ = nullptr;

    // View state.
    QString searchText_;
    std::optional<QString> hoveredGroupID_;

    // What the last render worked from, so that a render after a change that
    // leaves the rows alone does not rebuild them.
    LibraryRowContext rowContext_;
    QList<RemoteVideo> contextVideos_;
    QList<FileGroup> sourceGroups_;
    QString filteredQuery_; // trimmed
    std::vector<qsizetype> filteredGroups_;
    // What the list was last given.
    QList<FileGroup> listedSource_;
    std::vector<qsizetype> listedGroups_;
    QList<UploadListItem> renderedUploads_;
    // Which filtered groups have an upload queued or running, and what that was
    // worked out from.
    std::vector<bool> uploadFlags_;
    QStringList uploadFlagNames_;
    bool uploadFlagsValid_ = false;
    std::vector<FileGroupRowShape> renderedShapes_;
};
