/*
 * Shows one upload item as a symbol, a name, a status line, a progress bar and a button. The
 * constructor builds the widgets once, and setItem() then refills them, so a row can pass from one
 * file to another. showItem() writes the texts and values for each changed item, while
 * showStateSymbol() redraws the pixmap only when the state or the palette changes. Both read
 * item_, which must be stored before they run.
 */
#include "views/UploadQueueRow.h"

#include "views/DestructiveButton.h"
#include "views/DisplayFormatting.h"
#include "views/ElidedLabel.h"
#include "views/FileGroupRowValues.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

namespace {

// Made without a parent: the label becomes the row's child once its layout is part of the row's.
// The font is set here, before the caller reserves a width measured in it.
QLabel* makeSecondaryLabel(const char* objectName) {
    QLabel* label = makePlainTextLabel(QString());
    label->setObjectName(QLatin1StringView(objectName));
    applyTextStyle(label, TextStyle::Caption);
    setSecondaryStyle(label);
    return label;
}

bool isUploading(const UploadListItem& item) {
    return item.state == UploadListItemState::uploading;
}

// Rounds to the nearest step: a shown fraction of 0.4567 gives 457 of 1000.
int progressSteps(double fraction) {
    return int(std::lround(shownFraction(fraction) * UploadQueueRow::kProgressSteps));
}

} // namespace

UploadQueueRow::UploadQueueRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("uploadQueueRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    stateSymbol_ = new QLabel;
    stateSymbol_->setObjectName(QStringLiteral("uploadStateSymbol"));
    // The symbol's square follows the line height of the Title3 font, so it grows with the user's
    // font size. showStateSymbol() takes the pixmap's size from it.
    const int side = QFontMetrics(styledFont(TextStyle::Title3)).height();
    stateSymbol_->setFixedSize(side, side);
    row->addWidget(stateSymbol_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    name_ = new ElidedLabel(Qt::ElideMiddle);
    name_->setObjectName(QStringLiteral("uploadFileName"));
    applyTextStyle(name_, TextStyle::Headline);
    column->addWidget(name_);

    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    stateText_ = makeSecondaryLabel("uploadStateText");
    statusLine->addWidget(stateText_);
    percent_ = makeSecondaryLabel("uploadPercent");
    // The widest text is reserved up front, so the speed beside it stays in place as the
    // percentage goes from 9% to 10% or 100%.
    reserveWidthFor(percent_, QStringLiteral("100%"));
    statusLine->addWidget(percent_);
    speed_ = makeSecondaryLabel("uploadSpeed");
    reserveWidthFor(speed_, QStringLiteral("000.0 MB/s"));
    statusLine->addWidget(speed_);
    statusLine->addStretch(1);
    column->addLayout(statusLine);

    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("uploadProgress"));
    bar_->setRange(0, kProgressSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(kMaximumBarWidth);
    column->addWidget(bar_);
    // The name takes the room the button leaves, and gives it up to it.
    row->addLayout(column, 1);

    cancelButton_ = new DestructiveButton(QString());
    cancelButton_->setObjectName(QStringLiteral("cancelUploadButton"));
    connect(cancelButton_, &QPushButton::clicked, this, &UploadQueueRow::cancelRequested);
    row->addWidget(cancelButton_, 0, Qt::AlignVCenter);

    // Both are called directly, since setItem() would return early for an item equal to the
    // default one and leave the row blank.
    showItem();
    showStateSymbol();
}

void UploadQueueRow::setItem(const UploadListItem& item) {
    if (item == item_)
        return;
    // Compared before item_ is overwritten; afterwards the two states would always be equal.
    const bool stateChanged = item.state != item_.state;
    item_ = item;
    showItem();
    if (stateChanged)
        showStateSymbol();
}

void UploadQueueRow::showItem() {
    const bool uploading = isUploading(item_);
    name_->setFullText(item_.fileName);
    stateText_->setText(uploading ? QStringLiteral("Uploading") : QStringLiteral("Queued"));
    // Percentage and speed share their line with the state text, and the bar stays visible at 0
    // when queued, so hiding these two leaves the row's structure in place.
    percent_->setVisible(uploading);
    speed_->setVisible(uploading);
    if (uploading) {
        percent_->setText(formatWholePercent(item_.progress));
        speed_->setText(formatTransferSpeed(item_.speedBytesPerSecond));
    }
    // Set for queued items too, or a recycled row would keep the progress of the file it showed
    // before.
    bar_->setValue(uploading ? progressSteps(item_.progress) : 0);
    cancelButton_->setText(uploading ? QStringLiteral("Cancel") : QStringLiteral("Remove"));
}

void UploadQueueRow::showStateSymbol() {
    const bool uploading = isUploading(item_);
    const icons::Symbol symbol =
        uploading ? icons::Symbol::ArrowUpCircleFill : icons::Symbol::Clock;
    const QColor colour = uploading ? accentColor(palette()) : secondaryColor(palette());
    // The pixmap is made for the screen's pixel ratio, so a 20 x 20 label at a ratio of 2 gets 40
    // x 40 pixels.
    stateSymbol_->setPixmap(icons::tinted(icons::symbol(symbol), colour)
                                .pixmap(stateSymbol_->size(), devicePixelRatioF()));
    stateSymbol_->setProperty("symbol", QVariant::fromValue(symbol));
}

// The state symbol is drawn in colours of the palette.
void UploadQueueRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels resolve their palette role when they paint, but the pixmap has its colour fixed
    // in it and must be made again.
    if (event->type() == QEvent::PaletteChange)
        showStateSymbol();
}
