#pragma once

#include "client/FileGroup.h"
#include "upload/UploadListItem.h"
#include "views/FileGroupRowInputs.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QUuid>
#include <functional>
#include <map>
#include <vector>

class FileGroupRow;
class UploadQueueRow;

// What decides a library row's height; rows of one shape are equally high.
struct FileGroupRowShape {
    bool hasVideo = false;
    bool isMoveInProgress = false;
    bool isUploadInProgress = false;

    friend auto operator<=>(const FileGroupRowShape&, const FileGroupRowShape&) = default;
};

// The library's rows, the upload queue first: a list that builds row widgets
// only for the rows on screen and hands them on to other rows as it scrolls.
// A row that stays on screen keeps its widget, and with it what the widget
// holds (its hover, an open menu, its thumbnail's retries), so the list can be
// given new rows as often as the model changes.
class LibraryList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The inputs of one group's row, asked for only while the row is on screen.
    using InputsOfGroup = std::function<FileGroupRowInputs(const FileGroup&)>;

    struct Rows {
        QList<UploadListItem> uploads;
        // The library's groups, and the places among them of the groups listed, in
        // order: a search keeps places instead of copies of thousands of groups.
        QList<FileGroup> groups;
        std::vector<qsizetype> listedGroups;
        std::vector<FileGroupRowShape> shapes; // one per listed group
    };

    static constexpr int kInset = 10;        // around the rounded background
    static constexpr int kRowPadding = 12;   // left and right of each row
    static constexpr int kCornerRadius = 10; // of the rounded background

    explicit LibraryList(InputsOfGroup inputsOfGroup, QWidget* parent = nullptr);

    void setRows(Rows rows);
    // Gives the rows on screen their inputs again, after a change of the model
    // that leaves the rows themselves as they are.
    void refreshVisibleRows();

    int rowCount() const { return int(offsets_.size()) - 1; }

signals:
    void uploadCancelRequested(const QUuid& id);
    void groupHoverChanged(const QString& groupId, bool inside);
    void primaryActionRequested(const FileGroupRowInputs& row);
    void moveStorageRequested(const FileGroupRowInputs& row);
    void attachSubtitleRequested(const FileGroupRowInputs& row);
    void downloadRequested(const RemoteFile& file);
    void cancelDownloadRequested();
    void deleteRequested(const FileGroupRowInputs& row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measureRows();
    int uploadRowHeight();
    int groupRowHeight(int groupIndex);
    void updateScrollRange();
    void placeVisibleRows();
    void placeUploadRow(int index, const QRect& geometry, QHash<QUuid, UploadQueueRow*>& kept);
    void placeGroupRow(int index, const QRect& geometry, FileGroupRow* widget);
    void releaseRows(QHash<QUuid, UploadQueueRow*>& uploads, QHash<QString, FileGroupRow*>& groups);
    void takeFocusFrom(const QWidget* row);
    UploadQueueRow* takeUploadRow();
    // A widget of a row that went off screen, else a hidden or a new one.
    FileGroupRow* takeGroupRow(QHash<QString, FileGroupRow*>& offScreen);
    const FileGroup& listedGroup(int index) const;
    QRect rowGeometry(int row) const;
    QRect backgroundRect() const;
    void paintBackground(const QRect& area);

    InputsOfGroup inputsOfGroup_;
    Rows rows_;
    // The top of every row and, last, the end of the last one, in content
    // coordinates.
    std::vector<int> offsets_{0};

    std::map<FileGroupRowShape, int> groupRowHeights_;
    int uploadRowHeight_ = 0;
    FileGroupRow* measuringGroupRow_ = nullptr;
    UploadQueueRow* measuringUploadRow_ = nullptr;

    QHash<QUuid, UploadQueueRow*> shownUploadRows_;
    QHash<QString, FileGroupRow*> shownGroupRows_;
    QList<UploadQueueRow*> spareUploadRows_;
    QList<FileGroupRow*> spareGroupRows_;
};
