#include "views/LibraryList.h"

#include "views/FileGroupRow.h"
#include "views/UploadQueueRow.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int kScrollStep = 24;

int heightOf(const QWidget* row) {
    return std::max(row->sizeHint().expandedTo(row->minimumSize()).height(), 1);
}

} // namespace

LibraryList::LibraryList(InputsOfGroup inputsOfGroup, QWidget* parent)
    : QAbstractScrollArea(parent), inputsOfGroup_(std::move(inputsOfGroup)) {
    setObjectName(QStringLiteral("libraryList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kScrollStep);
    // An opaque viewport lets a scroll move the pixels already painted instead
    // of painting every row again.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Rows that the list measures but never shows.
    measuringGroupRow_ = new FileGroupRow(this);
    measuringGroupRow_->hide();
    measuringUploadRow_ = new UploadQueueRow(this);
    measuringUploadRow_->hide();
}

void LibraryList::setRows(Rows rows) {
    rows_ = std::move(rows);
    measureRows();
    updateScrollRange();
    placeVisibleRows();
    viewport()->update();
}

void LibraryList::refreshVisibleRows() {
    placeVisibleRows();
}

// Rows of one shape are equally high, so only one row per shape is measured,
// and the rows off screen are placed without building them.
void LibraryList::measureRows() {
    offsets_.assign(1, 0);
    offsets_.reserve(size_t(rows_.uploads.size()) + rows_.listedGroups.size() + 1);
    for (qsizetype i = 0; i < rows_.uploads.size(); ++i)
        offsets_.push_back(offsets_.back() + uploadRowHeight());
    for (size_t i = 0; i < rows_.listedGroups.size(); ++i)
        offsets_.push_back(offsets_.back() + groupRowHeight(int(i)));
}

int LibraryList::uploadRowHeight() {
    if (uploadRowHeight_ == 0)
        uploadRowHeight_ = heightOf(measuringUploadRow_);
    return uploadRowHeight_;
}

int LibraryList::groupRowHeight(int groupIndex) {
    const FileGroupRowShape shape = rows_.shapes[size_t(groupIndex)];
    const auto known = groupRowHeights_.find(shape);
    if (known != groupRowHeights_.end())
        return known->second;
    FileGroupRowInputs inputs = inputsOfGroup_(listedGroup(groupIndex));
    inputs.thumbnailURL.reset(); // a row that is never shown loads no picture
    measuringGroupRow_->setInputs(inputs);
    const int height = heightOf(measuringGroupRow_);
    groupRowHeights_.emplace(shape, height);
    return height;
}

void LibraryList::updateScrollRange() {
    const int contentHeight = offsets_.back() + 2 * kInset;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight - viewport()->height()));
}

const FileGroup& LibraryList::listedGroup(int index) const {
    return rows_.groups[rows_.listedGroups[size_t(index)]];
}

QRect LibraryList::rowGeometry(int row) const {
    const int top = kInset + offsets_[size_t(row)] - verticalScrollBar()->value();
    const int left = kInset + kRowPadding;
    return {left, top, viewport()->width() - 2 * left,
            offsets_[size_t(row) + 1] - offsets_[size_t(row)]};
}

// Binds the rows on screen to widgets: a row that was on screen keeps its
// widget; the others take the widgets of rows that went off screen, which stay
// shown, and only then hidden or new ones.
void LibraryList::placeVisibleRows() {
    QHash<QUuid, UploadQueueRow*> previousUploads = std::exchange(shownUploadRows_, {});
    QHash<QString, FileGroupRow*> previousGroups = std::exchange(shownGroupRows_, {});
    const int top = verticalScrollBar()->value() - kInset;
    const int bottom = top + viewport()->height();
    const auto firstEnd = std::upper_bound(offsets_.begin() + 1, offsets_.end(), top);
    const int uploadCount = int(rows_.uploads.size());
    std::vector<int> unboundGroups;
    for (int row = int(firstEnd - offsets_.begin()) - 1;
         row < rowCount() && offsets_[size_t(row)] < bottom; ++row) {
        if (row < uploadCount) {
            placeUploadRow(row, rowGeometry(row), previousUploads);
            continue;
        }
        const int index = row - uploadCount;
        if (FileGroupRow* kept = previousGroups.take(listedGroup(index).id))
            placeGroupRow(index, rowGeometry(row), kept);
        else
            unboundGroups.push_back(index);
    }
    for (const int index : unboundGroups)
        placeGroupRow(index, rowGeometry(index + uploadCount), takeGroupRow(previousGroups));
    releaseRows(previousUploads, previousGroups);
}

void LibraryList::placeUploadRow(int index, const QRect& geometry,
                                 QHash<QUuid, UploadQueueRow*>& previous) {
    const UploadListItem& item = rows_.uploads[index];
    UploadQueueRow* widget = previous.take(item.id);
    if (!widget)
        widget = takeUploadRow();
    widget->setItem(item);
    widget->setGeometry(geometry);
    widget->show();
    shownUploadRows_.insert(item.id, widget);
}

// A widget that stays on screen while it takes another group gets no leave,
// enter or focus event. Its hover is handed on here, and the keyboard focus it
// held goes to the list, so that a key never acts on a group the user did not
// pick.
void LibraryList::placeGroupRow(int index, const QRect& geometry, FileGroupRow* widget) {
    const FileGroup& group = listedGroup(index);
    const QString previousId = widget->inputs().group.id;
    const bool takesAnotherGroup = previousId != group.id;
    const bool handsOnHover = takesAnotherGroup && widget->underMouse();
    if (handsOnHover)
        emit groupHoverChanged(previousId, false);
    if (takesAnotherGroup)
        takeFocusFrom(widget);
    widget->setInputs(inputsOfGroup_(group));
    widget->setGeometry(geometry);
    widget->show();
    shownGroupRows_.insert(group.id, widget);
    if (handsOnHover)
        emit groupHoverChanged(group.id, true);
}

// Qt would pass the focus of a row it hides on to the next control in the
// window, often a button of another row.
void LibraryList::releaseRows(QHash<QUuid, UploadQueueRow*>& uploads,
                              QHash<QString, FileGroupRow*>& groups) {
    for (UploadQueueRow* widget : std::as_const(uploads)) {
        takeFocusFrom(widget);
        widget->hide();
        spareUploadRows_.append(widget);
    }
    for (FileGroupRow* widget : std::as_const(groups)) {
        takeFocusFrom(widget);
        widget->hide();
        spareGroupRows_.append(widget);
    }
}

void LibraryList::takeFocusFrom(const QWidget* row) {
    if (row->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

UploadQueueRow* LibraryList::takeUploadRow() {
    if (!spareUploadRows_.isEmpty())
        return spareUploadRows_.takeLast();
    auto* widget = new UploadQueueRow(viewport());
    connect(widget, &UploadQueueRow::cancelRequested, this,
            [this, widget] { emit uploadCancelRequested(widget->item().id); });
    return widget;
}

FileGroupRow* LibraryList::takeGroupRow(QHash<QString, FileGroupRow*>& offScreen) {
    if (!offScreen.isEmpty())
        return offScreen.take(offScreen.constBegin().key());
    if (!spareGroupRows_.isEmpty())
        return spareGroupRows_.takeLast();
    auto* widget = new FileGroupRow(viewport());
    // Each signal names the group the widget shows at the moment it is sent.
    connect(widget, &FileGroupRow::hoverChanged, this, [this, widget](bool inside) {
        emit groupHoverChanged(widget->inputs().group.id, inside);
    });
    connect(widget, &FileGroupRow::primaryActionRequested, this,
            [this, widget] { emit primaryActionRequested(widget->inputs()); });
    connect(widget, &FileGroupRow::moveStorageRequested, this,
            [this, widget] { emit moveStorageRequested(widget->inputs()); });
    connect(widget, &FileGroupRow::attachSubtitleRequested, this,
            [this, widget] { emit attachSubtitleRequested(widget->inputs()); });
    connect(widget, &FileGroupRow::downloadRequested, this, &LibraryList::downloadRequested);
    connect(widget, &FileGroupRow::cancelDownloadRequested, this,
            &LibraryList::cancelDownloadRequested);
    connect(widget, &FileGroupRow::deleteRequested, this,
            [this, widget] { emit deleteRequested(widget->inputs()); });
    return widget;
}

void LibraryList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeVisibleRows();
}

// Moves what is on screen, pixels and rows alike, so that only the strip
// that scrolls into view is painted and only the rows there are bound.
void LibraryList::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    placeVisibleRows();
}

bool LibraryList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        paintBackground(static_cast<QPaintEvent*>(event)->rect());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Heights measured in another font or style no longer hold.
void LibraryList::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        groupRowHeights_.clear();
        uploadRowHeight_ = 0;
        setRows(std::move(rows_));
    }
}

// The rows' rounded background, which scrolls with them.
QRect LibraryList::backgroundRect() const {
    return {kInset, kInset - verticalScrollBar()->value(), viewport()->width() - 2 * kInset,
            offsets_.back()};
}

void LibraryList::paintBackground(const QRect& area) {
    QPainter painter(viewport());
    painter.fillRect(area, palette().window());
    if (rowCount() == 0)
        return;
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(backgroundRect(), kCornerRadius, kCornerRadius);
    painter.fillPath(background, palette().base());
    // A hairline between rows, inset like the rows' content.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::Mid));
    const int lastBottom = backgroundRect().bottom();
    const auto separate = [&](const QWidget* row) {
        const QRect geometry = row->geometry();
        if (geometry.bottom() < lastBottom)
            painter.drawLine(geometry.bottomLeft(), geometry.bottomRight());
    };
    std::for_each(shownUploadRows_.cbegin(), shownUploadRows_.cend(), separate);
    std::for_each(shownGroupRows_.cbegin(), shownGroupRows_.cend(), separate);
}
