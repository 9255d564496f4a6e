/*
 * Builds a column of widgets once and afterwards rewrites their contents from the model. The
 * constructor makes the rows and keeps pointers to the widgets that vary; CoalescedRefresh then
 * calls render() after changes of the model, and render() hands them the current values and hides
 * what does not apply. Presses go the other way: straight to the model, out through a signal, or
 * through a file dialog whose result a coroutine awaits. That coroutine holds the model and a
 * guarded pointer to the dialog but not the bar, so it can outlast the bar.
 */
#include "views/BottomBar.h"

#include "model/MainThreadTask.h"
#include "upload/UploadNames.h"
#include "views/CoalescedRefresh.h"
#include "views/DialogFinished.h"
#include "views/DisplayFormatting.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/RoundedPane.h"
#include "views/StorageBadges.h"
#include "views/StorageStatusBadge.h"
#include "views/TextStyle.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kSymbolSize = 16;
constexpr int kLargeControlHeight = 32;

const QColor kBannerFill = QColor::fromRgbF(1.0f, 0.58f, 0.0f, 0.12f);
const QColor kTargetFill = QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.18f);

// A row of the given spacing, the layout of `owner` when one is given.
QHBoxLayout* makeRow(int spacing, QWidget* owner = nullptr) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QLabel* makeSymbolLabel(const QIcon& symbol) {
    auto* label = new QLabel;
    // The pixmap is taken once, so a symbol made here does not follow a later change of colours.
    label->setPixmap(symbol.pixmap(kSymbolSize, kSymbolSize));
    return label;
}

QLabel* makeStyledLabel(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = makePlainTextLabel(QString());
    applyTextStyle(label, style, weight);
    return label;
}

QLabel* makeSecondaryLabel(TextStyle style) {
    QLabel* label = makeStyledLabel(style);
    setSecondaryStyle(label);
    return label;
}

// The button of the action that a group is for: in the accent colour while it can
// be pressed, in the style's own look when disabled.
void makeProminent(QPushButton* button) {
    QPalette colours = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Button, colours.color(group, QPalette::Highlight));
        colours.setColor(group, QPalette::ButtonText,
                         colours.color(group, QPalette::HighlightedText));
    }
    button->setPalette(colours);
}

QWidget* makeNamedWidget(const QString& objectName) {
    auto* widget = new QWidget;
    widget->setObjectName(objectName);
    return widget;
}

// A bar that shows no percent text; a maximum of 0 makes it a busy indicator.
QProgressBar* makeProgressBar(int maximum) {
    auto* bar = new QProgressBar;
    bar->setRange(0, maximum);
    bar->setTextVisible(false);
    return bar;
}

QPushButton* makeButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    return button;
}

void setBadgeIfChanged(StorageStatusBadge* badge, const TVTileBadge& value) {
    if (badge->badge() != value)
        badge->setBadge(value);
}

int moveProgressSteps(double fraction) {
    // NaN would pass through std::clamp and has no whole number to round to, so anything not
    // finite, infinity included, counts as 0. Otherwise 0.4567 gives 457 of the 1000 steps, and
    // 1.2 is held at 1000.
    const double held = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return int(std::lround(held * BottomBar::kMoveProgressSteps));
}

} // namespace

BottomBar::BottomBar(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      uploadDialogFactory_([](QWidget* dialogParent) { return new QFileDialog(dialogParent); }) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(10);
    rows->addLayout(makeUploadRow());

    statusLine_ = makeSecondaryLabel(TextStyle::Subheadline);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setWordWrap(true);
    rows->addWidget(statusLine_);

    // The alignment keeps this row and the banner below at their own width instead of stretching
    // them across the bar.
    rows->addWidget(makeSyncRow(), 0, Qt::AlignLeft);
    rows->addWidget(makePairingBanner(), 0, Qt::AlignLeft);

    // A child of the bar, which it follows on every change of the model.
    new CoalescedRefresh(model_.get(), this, [this] { render(); });
    // The refresh acts only on later changes, so the state the model already has is drawn here.
    // Every widget that render() touches must exist by now, as it tests none of them for null.
    render();
}

// Takes effect at the next press of the upload button. The factory must not be empty, since
// presentUploadDialog() calls it without a check.
void BottomBar::setUploadDialogFactory(UploadDialogFactory factory) {
    uploadDialogFactory_ = std::move(factory);
}

QStringList BottomBar::uploadNameFilters() {
    QStringList extensions = uploadnames::supportedVideoExtensions().values();
    // Sorting makes the filter text independent of the order in which the extensions are handed
    // over. They come without a dot, which is added below: "mp4" and "mkv" would give "Video files
    // (*.mkv *.mp4)".
    extensions.sort();
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return {QStringLiteral("Video files (%1)").arg(patterns.join(u' ')),
            QStringLiteral("All files (*)")};
}

QLayout* BottomBar::makeUploadRow() {
    QHBoxLayout* row = makeRow(12);

    uploadButton_ = makeButton(QStringLiteral("Upload to the TV"), QStringLiteral("uploadButton"));
    makeProminent(uploadButton_);
    uploadButton_->setIconSize(QSize(kSymbolSize, kSymbolSize));
    uploadButton_->setMinimumHeight(kLargeControlHeight);
    connect(uploadButton_, &QPushButton::clicked, this, &BottomBar::presentUploadDialog);
    row->addWidget(uploadButton_);

    // Starts empty and is filled by renderStorageBadges(). Being a layout of its own, it keeps
    // badges that are added later ahead of the hint and target badges.
    storageBadgeRow_ = makeRow(12);
    row->addLayout(storageBadgeRow_);

    hintBadge_ = new StorageStatusBadge(TVTileBadge::amber(QString()));
    hintBadge_->setObjectName(QStringLiteral("usbSetupHintBadge"));
    row->addWidget(hintBadge_);

    targetBadge_ =
        new StorageStatusBadge({QString(), palette().color(QPalette::WindowText), kTargetFill});
    targetBadge_->setObjectName(QStringLiteral("uploadTargetBadge"));
    row->addWidget(targetBadge_);

    // Takes up the spare width, so that the move group sits at the right end and the badges stay
    // at the left whether or not a move is shown.
    row->addStretch(1);
    row->addWidget(makeMoveGroup());
    return row;
}

QWidget* BottomBar::makeMoveGroup() {
    moveGroup_ = makeNamedWidget(QStringLiteral("moveGroup"));
    QHBoxLayout* row = makeRow(8, moveGroup_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(20);
    row->addWidget(divider);

    row->addWidget(makeSymbolLabel(icons::symbol(icons::Symbol::ArrowLeftArrowRightCircleFill)));
    moveTitle_ = makeStyledLabel(TextStyle::Subheadline);
    moveTitle_->setObjectName(QStringLiteral("moveTitle"));
    row->addWidget(moveTitle_);

    // With 1000 steps over a width of 180 there are more than five steps to a pixel, so the bar
    // advances smoothly rather than in whole percents.
    moveProgress_ = makeProgressBar(kMoveProgressSteps);
    moveProgress_->setObjectName(QStringLiteral("moveProgress"));
    moveProgress_->setFixedWidth(kMoveProgressWidth);
    row->addWidget(moveProgress_);

    movePercent_ = makeSecondaryLabel(TextStyle::Body);
    movePercent_->setObjectName(QStringLiteral("movePercent"));
    reserveWidthFor(movePercent_, QStringLiteral("100%"));
    row->addWidget(movePercent_);

    moveSpeed_ = makeSecondaryLabel(TextStyle::Body);
    moveSpeed_->setObjectName(QStringLiteral("moveSpeed"));
    reserveWidthFor(moveSpeed_, QStringLiteral("000.0 MB/s"));
    row->addWidget(moveSpeed_);
    return moveGroup_;
}

QWidget* BottomBar::makeSyncRow() {
    syncRow_ = makeNamedWidget(QStringLiteral("syncRow"));
    QHBoxLayout* row = makeRow(8, syncRow_);

    QProgressBar* indicator = makeProgressBar(0);
    indicator->setFixedSize(48, 8);
    row->addWidget(indicator);

    QLabel* text = makeSecondaryLabel(TextStyle::Footnote);
    text->setText(QStringLiteral("Syncing library..."));
    row->addWidget(text);
    return syncRow_;
}

QWidget* BottomBar::makePairingBanner() {
    pairingBanner_ = new RoundedPane(kBannerFill, 10);
    pairingBanner_->setObjectName(QStringLiteral("pairingBanner"));
    auto* rows = new QVBoxLayout(pairingBanner_);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);

    QHBoxLayout* message = makeRow(8);
    message->addWidget(makeSymbolLabel(
        icons::tinted(icons::symbol(icons::Symbol::LockShield), icons::pairingBrown())));
    QLabel* title = makeStyledLabel(TextStyle::Subheadline, QFont::DemiBold);
    title->setText(QStringLiteral("Pairing required for control actions"));
    // Only the text colour is changed, in a copy of the label's palette; the copy has to be set
    // back to have any effect.
    QPalette brown = title->palette();
    brown.setColor(QPalette::WindowText, icons::pairingBrown());
    title->setPalette(brown);
    message->addWidget(title);
    pairingValidUntil_ = makeSecondaryLabel(TextStyle::Footnote);
    pairingValidUntil_->setObjectName(QStringLiteral("pairingValidUntil"));
    message->addWidget(pairingValidUntil_);
    rows->addLayout(message);

    QHBoxLayout* buttons = makeRow(8);
    QPushButton* enter =
        makeButton(QStringLiteral("Enter pairing code"), QStringLiteral("enterPairingCodeButton"));
    makeProminent(enter);
    // One signal is connected to another: the bar opens no sheet itself and leaves that to whoever
    // listens.
    connect(enter, &QPushButton::clicked, this, &BottomBar::enterPairingCodeRequested);
    buttons->addWidget(enter);
    QPushButton* cancel =
        makeButton(QStringLiteral("Cancel pairing"), QStringLiteral("bannerCancelPairingButton"));
    connect(cancel, &QPushButton::clicked, this, &BottomBar::cancelPairing);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    return pairingBanner_;
}

// Reads everything afresh from the model, so it may run any number of times and needs no record of
// what changed. The badges and the upload button are compared first, so that an unchanged value
// does not touch them.
void BottomBar::render() {
    renderUploadButton(model_->selectedDevice().has_value());
    renderStorageBadges(storageBadges(model_->storage(), model_->usbStorage()));

    const std::optional<QString>& hint = model_->usbSetupHint();
    // A missing hint and an empty one both hide the badge. The hidden badge keeps its old text
    // until the next hint replaces it.
    const bool showsHint = hint && !hint->isEmpty();
    if (showsHint)
        setBadgeIfChanged(hintBadge_, TVTileBadge::amber(*hint));
    hintBadge_->setVisible(showsHint);

    // The text colour is read from the palette each time, so a new palette reaches this badge with
    // the next render.
    setBadgeIfChanged(targetBadge_, {QStringLiteral("Uploads: ") + model_->preferredUploadTarget(),
                                     palette().color(QPalette::WindowText), kTargetFill});

    renderMove();
    setPlainText(statusLine_, model_->statusMessage());
    syncRow_->setVisible(model_->isLibraryLoadInProgress());
    renderPairingBanner();
}

// The symbol takes the colour of the button's text, which the prominent look sets
// only while the button can be pressed.
void BottomBar::renderUploadButton(bool enabled) {
    // A new button is enabled by default. Without the test for a missing icon, a first render with
    // a TV already selected would return here and leave the button without its symbol.
    if (!uploadButton_->icon().isNull() && uploadButton_->isEnabled() == enabled)
        return;
    uploadButton_->setEnabled(enabled);
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    uploadButton_->setIcon(
        icons::tinted(icons::symbol(icons::Symbol::SquareAndArrowUp),
                      uploadButton_->palette().color(group, QPalette::ButtonText)));
}

// The badges keep their widgets by position, so that a poll that brings the same
// figures changes nothing on screen.
void BottomBar::renderStorageBadges(const QList<TVTileBadge>& badges) {
    // Surplus badges go from the end, and deleting a widget also takes it out of its layout. Going
    // from three badges to two deletes the third and reuses the first two; going back to three
    // reuses those and makes one more below.
    while (storageBadges_.size() > badges.size())
        delete storageBadges_.takeLast();
    for (qsizetype i = 0; i < badges.size(); ++i) {
        if (i < storageBadges_.size()) {
            setBadgeIfChanged(storageBadges_[i], badges[i]);
            continue;
        }
        auto* badge = new StorageStatusBadge(badges[i]);
        badge->setObjectName(QStringLiteral("storageBadge%1").arg(i));
        storageBadgeRow_->addWidget(badge);
        storageBadges_.append(badge);
    }
}

void BottomBar::renderMove() {
    const bool moving = model_->isMovingFile();
    moveGroup_->setVisible(moving);
    // The hidden widgets keep the figures of the last move. They are overwritten in the same call
    // that shows the group again, before control returns to the event loop, so the old figures are
    // not painted.
    if (!moving)
        return;
    const QString& name = model_->currentMoveFileName();
    setOneLinePlainText(moveTitle_, name.isEmpty() ? QStringLiteral("Moving file")
                                                   : QStringLiteral("Moving ") + name);
    const double progress = model_->moveProgress();
    moveProgress_->setValue(moveProgressSteps(progress));
    movePercent_->setText(formatWholePercent(progress));
    moveSpeed_->setText(formatTransferSpeed(model_->moveSpeedBytesPerSecond()));
}

void BottomBar::renderPairingBanner() {
    const bool required = model_->requiresControlPairing();
    pairingBanner_->setVisible(required);
    if (!required)
        return;
    const std::optional<QString> validUntil = model_->pairingCodeValidUntilText();
    if (validUntil)
        pairingValidUntil_->setText(QStringLiteral("This code is valid until ") + *validUntil +
                                    u'.');
    // Without a time only this label disappears; the banner and its buttons stay for as long as
    // pairing is required.
    pairingValidUntil_->setVisible(validUntil.has_value());
}

void BottomBar::presentUploadDialog() {
    // The button is disabled then, but the action guards itself.
    if (!model_->selectedDevice()) {
        model_->setStatusMessage(QStringLiteral("Select a TV first"));
        return;
    }
    // The bar's top-level window becomes the parent, because a window-modal dialog blocks the
    // window it belongs to. The factory must return a dialog, as it is used without a null check.
    QFileDialog* dialog = uploadDialogFactory_(window());
    dialog->setObjectName(QStringLiteral("uploadDialog"));
    dialog->setWindowTitle(QStringLiteral("Upload to the TV"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(uploadNameFilters());
    dialog->setWindowModality(Qt::WindowModal);
    // Returns at once while the dialog stays on screen, so the choice is not known yet here.
    dialog->open();
    // The returned task is dropped on purpose: a QCoro coroutine starts when it is called and runs
    // on without its task object.
    queueChosenFiles(dialog, model_);
}

// Static, with both arguments held by value in the coroutine, so nothing here depends on the bar
// still existing when the dialog ends. The shared pointer keeps the model alive through the wait.
QCoro::Task<> BottomBar::queueChosenFiles(QPointer<QFileDialog> dialog,
                                          std::shared_ptr<DwexMacModel> model) {
    const std::optional<int> result = co_await dialogFinished(dialog.data());
    // The dialog belongs to the window and may be destroyed with it during the wait; the QPointer
    // is null then, and nothing is queued.
    if (!dialog)
        co_return;
    // The choice is copied out before the dialog is given up for deletion, which happens for a
    // cancelled dialog too.
    const QList<QUrl> chosen = dialog->selectedUrls();
    dialog->deleteLater();
    // An empty result never equals Accepted, so a dialog that ended without a result queues
    // nothing.
    if (result == QDialog::Accepted)
        model->queueUploadsFromPicker(chosen);
}

// Hides nothing itself: the banner goes when a later render finds that the model no longer
// requires pairing.
void BottomBar::cancelPairing() {
    launchMainThreadTask(model_, &DwexMacModel::cancelPairing);
}
