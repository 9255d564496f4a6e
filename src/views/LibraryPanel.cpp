/*
 * Keeps the library view in step with the model and sends the rows' requests back to it. Model,
 * search and hover changes lead to render() by way of a CoalescedRefresh, and what the last render
 * worked from is kept in members, so that filtering, upload checks and row layout are redone only
 * when their sources differ. Filtered groups are held as places in sourceGroups_, which ties the
 * two together: they have to be replaced as a pair.
 */
#include "views/LibraryPanel.h"

#include "model/MainThreadTask.h"
#include "model/Text.h"
#include "views/CoalescedRefresh.h"
#include "views/DeleteConfirmation.h"
#include "views/LibraryOverlay.h"
#include "views/LibrarySearch.h"
#include "views/LocalPlaybackSlot.h"
#include "views/PlaybackDockSlot.h"
#include "views/SubtitleAttachment.h"

#include <QGridLayout>
#include <QVBoxLayout>

LibraryPanel::LibraryPanel(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("libraryPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new LocalPlaybackSlot(model_, this));

    auto* listArea = new QGridLayout;
    // The callback reads rowContext_ when the list asks for a row, not when it is created, so rows
    // that scroll into view between renders get the context of the last render.
    list_ = new LibraryList(
        [this](const FileGroup& group) { return fileGroupRowInputs(group, rowContext_, *model_); },
        this);
    overlay_ = new LibraryOverlay(this);
    listArea->addWidget(list_, 0, 0);
    // Shares the list's grid cell and is created after the list, which puts it above the list in
    // the stacking order.
    listArea->addWidget(overlay_, 0, 0, Qt::AlignCenter);
    layout->addLayout(listArea, 1);
    layout->addWidget(new PlaybackDockSlot(model_, this));

    connect(list_, &LibraryList::uploadCancelRequested, this,
            [this](const QUuid& id) { model_->cancelUpload(id); });
    connect(list_, &LibraryList::groupHoverChanged, this, &LibraryPanel::onGroupHoverChanged);
    connect(list_, &LibraryList::primaryActionRequested, this, &LibraryPanel::onPrimaryAction);
    connect(list_, &LibraryList::moveStorageRequested, this, &LibraryPanel::onMoveStorage);
    connect(list_, &LibraryList::attachSubtitleRequested, this, &LibraryPanel::onAttachSubtitle);
    connect(list_, &LibraryList::downloadRequested, this, &LibraryPanel::onDownload);
    connect(list_, &LibraryList::cancelDownloadRequested, this,
            [this] { model_->cancelDownload(); });
    connect(list_, &LibraryList::deleteRequested, this, &LibraryPanel::onDelete);

    // Their dialogs are modal to the panel's window.
    subtitleAttachment_ = new SubtitleAttachment(model_, this);
    deleteConfirmation_ = new DeleteConfirmation(model_, this);

    // Created after the list and the overlay because its callback, render(), uses both. The direct
    // call below fills the panel without waiting for a change.
    refresh_ = new CoalescedRefresh(model_.get(), this, [this] { render(); });
    render();
}

void LibraryPanel::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    refresh_->schedule();
}

// The order matters: makeRows() reads the row context for the shapes, and the overlay reads the
// filteredGroups_ that renderRows() has just brought up to date.
void LibraryPanel::render() {
    updateRowContext();
    renderRows();
    renderOverlay();
}

void LibraryPanel::updateRowContext() {
    const std::optional<RemoteUsbStorage> usb = model_->usbStorage();
    // False both when the model has no USB storage to report and when it has one that is not
    // connected.
    rowContext_.canMoveToUsb = usb && usb->isConnected;
    rowContext_.isMovingFile = model_->isMovingFile();
    rowContext_.currentMoveFileName = model_->currentMoveFileName();
    rowContext_.moveProgress = model_->moveProgress();
    rowContext_.playback = model_->playback();
    rowContext_.hoveredGroupID = hoveredGroupID_;
    // Compares in constant time while the model keeps publishing the same list.
    if (model_->videos() != contextVideos_) {
        contextVideos_ = model_->videos();
        rowContext_.storageByVideoName = storageLocationsByName(contextVideos_);
    }
}

void LibraryPanel::renderRows() {
    // Has to come first, as makeRows() builds from sourceGroups_ and filteredGroups_.
    filterGroups();
    LibraryList::Rows rows = makeRows();
    // Unchanged rows keep their places; only the inputs of those on screen are
    // looked at again.
    if (rows.shapes == renderedShapes_ && rows.uploads == renderedUploads_ &&
        rows.groups == listedSource_ && rows.listedGroups == listedGroups_) {
        list_->refreshVisibleRows();
        return;
    }
    // Remembered before the rows are moved into the list, since they can't be relied on
    // afterwards.
    renderedShapes_ = rows.shapes;
    renderedUploads_ = rows.uploads;
    listedSource_ = rows.groups;
    listedGroups_ = rows.listedGroups;
    list_->setRows(std::move(rows));
}

// A search that extends the last one only looks again at the rows that one
// kept, so each keystroke of a search goes through fewer rows.
void LibraryPanel::filterGroups() {
    const QList<FileGroup>& groups = model_->groupedFiles();
    const QString query = text::trimmed(searchText_);
    const bool sameGroups = groups == sourceGroups_;
    if (sameGroups && query == filteredQuery_)
        return;
    // Text that contains "mat" also contains "ma", so a group dropped for "ma" can't match "mat".
    // This holds wherever the new letters were typed, hence contains() and not a test of the
    // start. The old places are usable only while the groups are the same, as they are indexes
    // into that list.
    if (sameGroups && !filteredQuery_.isEmpty() && query.contains(filteredQuery_))
        filteredGroups_ = filteredGroups(groups, filteredGroups_, query);
    else
        filteredGroups_ = filteredGroups(groups, query);
    sourceGroups_ = groups;
    filteredQuery_ = query;
    // The flags run parallel to filteredGroups_, so new places make them stale even if the upload
    // names stay the same.
    uploadFlagsValid_ = false;
}

// Entry i of the shapes, of the listed groups and of the upload flags belongs to the same group.
LibraryList::Rows LibraryPanel::makeRows() {
    LibraryList::Rows rows{model_->uploadListItems(), sourceGroups_, filteredGroups_, {}};
    const std::vector<bool>& uploading = uploadFlags();
    rows.shapes.reserve(filteredGroups_.size());
    // The groups are read with at(): the list is shared with the model's, and
    // its writable operator[] would copy all of it.
    for (size_t i = 0; i < filteredGroups_.size(); ++i)
        rows.shapes.push_back(
            fileGroupRowShape(sourceGroups_.at(filteredGroups_[i]), rowContext_, uploading[i]));
    return rows;
}

// Only a row's height depends on these flags, and the model's check is costly
// for thousands of rows, so they are worked out again only when the names
// being uploaded or the rows change; the rows on screen ask the model itself.
const std::vector<bool>& LibraryPanel::uploadFlags() {
    // The current upload's name always takes the first place, even when empty, so front() below is
    // valid.
    QStringList names{model_->currentUploadFileName()};
    for (const UploadListItem& item : model_->uploadListItems())
        names.append(item.fileName);
    if (uploadFlagsValid_ && names == uploadFlagNames_)
        return uploadFlags_;
    uploadFlagNames_ = names;
    uploadFlagsValid_ = true;
    uploadFlags_.assign(filteredGroups_.size(), false);
    // With nothing uploading the names are one empty string, and the flags stay false without
    // asking the model. An empty current name plus one queued file makes two names, so the model
    // is asked.
    if (names.size() > 1 || !names.front().isEmpty()) {
        for (size_t i = 0; i < filteredGroups_.size(); ++i)
            uploadFlags_[i] = model_->isUploadInProgress(sourceGroups_.at(filteredGroups_[i]));
    }
    return uploadFlags_;
}

void LibraryPanel::renderOverlay() {
    const LibraryOverlayFacts facts{model_->isLibraryLoadInProgress(),
                                    !model_->groupedFiles().isEmpty(), !filteredGroups_.empty(),
                                    !model_->uploadListItems().isEmpty(), searchText_};
    const std::optional<TVEndpoint> device = model_->selectedDevice();
    // Takes the search as typed; libraryOverlayState() does its own trimming.
    overlay_->render(libraryOverlayState(facts), device ? device->name : QStringLiteral("TV"),
                     searchText_);
}

void LibraryPanel::onGroupHoverChanged(const QString& groupId, bool inside) {
    if (inside)
        hoveredGroupID_ = groupId;
    else if (hoveredGroupID_ == groupId)
        hoveredGroupID_.reset();
    refresh_->schedule();
}

void LibraryPanel::onPrimaryAction(const FileGroupRowInputs& row) {
    // The action goes by the video's name, so a group without a video has none, and a running
    // upload of the group blocks it.
    if (row.isUploadInProgressForGroup || !row.group.video)
        return;
    launchMainThreadTask(model_, &DwexMacModel::primaryAction, row.group.video->name,
                         row.group.title);
}

void LibraryPanel::onMoveStorage(const FileGroupRowInputs& row) {
    if (!row.group.video)
        return;
    // The target is the opposite of the storage the row was showing, so a row on USB asks for a
    // move to internal storage.
    launchMainThreadTask(model_, &DwexMacModel::moveGroup, row.group.video->name,
                         moveTarget(row.storageLocation));
}

void LibraryPanel::onAttachSubtitle(const FileGroupRowInputs& row) {
    subtitleAttachment_->attach(row.group);
}

void LibraryPanel::onDownload(const RemoteFile& file) {
    launchMainThreadTask(model_, &DwexMacModel::downloadFile, file.name);
}

void LibraryPanel::onDelete(const FileGroupRowInputs& row) {
    // Nothing is deleted here: the request goes to the confirmation, and is dropped while the
    // group is uploading.
    if (!row.isUploadInProgressForGroup)
        deleteConfirmation_->request(row.group);
}
