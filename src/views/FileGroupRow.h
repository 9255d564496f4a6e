#pragma once

#include "client/RemoteFile.h"
#include "views/FileGroupRowInputs.h"

#include <QList>
#include <QWidget>

class CachedThumbnailView;
class ElidedLabel;
class PlaybackIconButton;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class StorageStatusBadge;

// The library row of one file group. It shows its inputs and reports what the
// user asks for; it touches no model state. The list recycles rows as it
// scrolls: a row given another group (another group id) starts afresh.
//
// Its height depends only on its inputs, never on its width (a long title is
// elided), so that the list can place rows it has not built.
class FileGroupRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 96;
    static constexpr int kProgressSteps = 1000;

    explicit FileGroupRow(QWidget* parent = nullptr);
    ~FileGroupRow() override;

    // Inputs equal to those shown change nothing, not even a repaint.
    void setInputs(const FileGroupRowInputs& inputs);
    const FileGroupRowInputs& inputs() const { return inputs_; }

    // The pointer is over the download progress display, which then offers
    // "Cancel download" instead. The row's only state of its own.
    bool isHoveringDownloadProgress() const;

    QSize sizeHint() const override;

signals:
    void hoverChanged(bool inside);
    void primaryActionRequested();
    void moveStorageRequested();
    void attachSubtitleRequested();
    void downloadRequested(const RemoteFile& file);
    void cancelDownloadRequested();
    void deleteRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class DownloadProgressDisplay;
    class StatusCapsule;

    QLayout* makeFirstLine();
    QWidget* makeControls();
    QWidget* makeMoveLine();
    QWidget* makePlayLine();

    void startAfresh();
    void showInputs(const FileGroupRowInputs& previous);
    void showTitleColumn();
    void showControls(const FileGroupRowInputs& previous);
    void showDownloadMenu();
    void showMoveLine();
    void showPlayLine();
    void showPlaySymbol();

    FileGroupRowInputs inputs_;
    QList<RemoteFile> downloadList_;
    bool showsPause_ = false;

    CachedThumbnailView* thumbnail_;
    ElidedLabel* title_;
    QLabel* subtitleSummary_;
    QLabel* uploadingNote_;
    StatusCapsule* status_;
    QWidget* controls_;
    QLabel* size_;
    StorageStatusBadge* storageBadge_;
    QPushButton* moveButton_;
    QPushButton* subtitleButton_;
    QToolButton* downloadButton_;
    QMenu* downloadMenu_;
    DownloadProgressDisplay* downloadProgress_;
    QPushButton* deleteButton_;
    QWidget* moveLine_;
    QProgressBar* moveProgress_;
    QLabel* movePercent_;
    QWidget* playLine_;
    PlaybackIconButton* playPauseButton_;
};
