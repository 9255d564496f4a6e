/*
 * Builds the widgets of one library row once and then brings them up to date from a value.
 * setInputs() stores the new inputs and showInputs() passes them on to the title column, the
 * controls, the move line and the play line. The widgets have to exist before the first
 * showInputs(), which is why the constructor builds all lines first. Clicks leave the row as
 * signals and change nothing in it; the effect shows when the owner hands in new inputs. Hover and
 * keyboard focus over a running download are handled inside the row.
 */
#include "views/FileGroupRow.h"

#include "views/CachedThumbnailView.h"
#include "views/DestructiveButton.h"
#include "views/DisplayFormatting.h"
#include "views/ElidedLabel.h"
#include "views/FileGroupRowValues.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/PlaybackIconButton.h"
#include "views/RoundedPane.h"
#include "views/StorageStatusBadge.h"
#include "views/TextStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <cmath>

namespace {

constexpr int kRowSpacing = 10;
constexpr int kRowPadding = 6;
constexpr int kFirstLineSpacing = 12;
constexpr int kTitleColumnSpacing = 4;
constexpr int kMoveLineSpacing = 10;
constexpr int kMoveBarWidth = 220;
constexpr int kDownloadBarWidth = 52;
constexpr int kDownloadPaneSpacing = 8;
constexpr qreal kDownloadPaneRadius = 8;
constexpr int kButtonSymbolSize = 16;

const QColor kUploadingNoteColour = QColor::fromRgbF(0.62f, 0.44f, 0.08f);
const QColor kDownloadPaneFill = QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.14f);
constexpr float kStatusCapsuleOpacity = 0.12f;

// With an owner the layout installs itself on that widget; without one it belongs to nobody until
// the caller adds it to another layout, as happens with the first line.
QHBoxLayout* makeRow(int spacing, QWidget* owner = nullptr) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QWidget* makeNamedWidget(const char* objectName) {
    auto* widget = new QWidget;
    widget->setObjectName(QLatin1StringView(objectName));
    return widget;
}

QLabel* makeLabel(TextStyle style, const char* objectName) {
    QLabel* label = makePlainTextLabel(QString());
    label->setObjectName(QLatin1StringView(objectName));
    applyTextStyle(label, style);
    return label;
}

QLabel* makeSecondaryLabel(TextStyle style, const char* objectName) {
    QLabel* label = makeLabel(style, objectName);
    setSecondaryStyle(label);
    return label;
}

// A percent beside a bar, which keeps its width from 0% to 100%.
QLabel* makePercentLabel(const char* objectName) {
    QLabel* label = makeSecondaryLabel(TextStyle::Caption, objectName);
    reserveWidthFor(label, QStringLiteral("100%"));
    return label;
}

// The bar counts in kProgressSteps, the same scale that showFraction() multiplies by; the two have
// to stay equal for a fraction of 1 to fill the bar.
QProgressBar* makeProgressBar(int width, const char* objectName) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QLatin1StringView(objectName));
    bar->setRange(0, FileGroupRow::kProgressSteps);
    bar->setTextVisible(false);
    bar->setFixedWidth(width);
    return bar;
}

// Expects a fraction of 0 to 1. QProgressBar ignores a value outside its range and would keep its
// former length, so both callers pass what shownFraction() returns.
void showFraction(QProgressBar* bar, double fraction) {
    bar->setValue(int(std::lround(fraction * FileGroupRow::kProgressSteps)));
}

// Hands the button back in its own type, so that one expression can create it, set it up and
// assign it to a typed member. The button has no parent until it is added to a row.
template <typename Button>
Button* makeButton(Button* button, const char* objectName, std::optional<icons::Symbol> symbol) {
    button->setObjectName(QLatin1StringView(objectName));
    if (symbol) {
        button->setIcon(icons::symbol(*symbol));
        button->setIconSize(QSize(kButtonSymbolSize, kButtonSymbolSize));
    }
    return button;
}

// A control of the small size: the text a step smaller than the row's buttons.
void makeSmall(QWidget* control) {
    applyTextStyle(control, TextStyle::Subheadline);
}

QIcon playSymbol(bool showsPause, const QPalette& palette) {
    return icons::tinted(
        icons::symbol(showsPause ? icons::Symbol::PauseFill : icons::Symbol::PlayFill),
        accentColor(palette));
}

// Shows or hides the widget when that changes, so that a render that changes
// nothing asks for no layout.
void setShown(QWidget* widget, bool shown) {
    // isHidden() speaks of the widget's own state. isVisible() would also be false while the row
    // around it is off screen, and the comparison would then misjudge a child that is meant to
    // show. The two values being equal means a mismatch: hidden but wanted, or shown but unwanted.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

// "Playing" or "Paused" with its symbol, on a capsule of the accent colour.
class FileGroupRow::StatusCapsule : public RoundedPane {
public:
    // The fill starts as an invalid colour and is set by showColours() at the end.
    StatusCapsule() : RoundedPane(QColor(), -1) {
        setObjectName(QStringLiteral("playbackStatus"));
        QHBoxLayout* row = makeRow(4, this);
        row->setContentsMargins(10, 4, 10, 4);
        symbol_ = new QLabel;
        symbol_->setObjectName(QStringLiteral("playbackStatusSymbol"));
        // The symbol is a square as high as a line of caption text, measured once at construction.
        const int side = QFontMetrics(styledFont(TextStyle::Caption)).height();
        symbol_->setFixedSize(side, side);
        row->addWidget(symbol_);
        text_ = makeLabel(TextStyle::Caption, "playbackStatusText");
        row->addWidget(text_);
        // Comes last because it also draws the symbol, for which both labels must exist.
        showColours();
    }

    void setStatus(const QString& text) {
        if (text == text_->text())
            return;
        // showSymbol() reads the status back from the label, so the text has to be set first.
        text_->setText(text);
        showSymbol();
    }

    void showColours() {
        QColor fill = accentColor(palette());
        fill.setAlphaF(kStatusCapsuleOpacity);
        setFill(fill);
        showSymbol();
    }

private:
    void showSymbol() {
        // Any other text gets the pause symbol, including the empty one before the first status.
        // The comparison depends on the exact word, so a new wording in playbackStatusText() needs
        // the same change here.
        const bool playing = text_->text() == QLatin1StringView("Playing");
        const QIcon icon = icons::tinted(
            icons::symbol(playing ? icons::Symbol::Waveform : icons::Symbol::PauseCircle),
            palette().color(QPalette::WindowText));
        // Asks for a pixmap that suits the screen: a label of 14 by 14 at a pixel ratio of 2
        // requests 28 by 28 pixels.
        symbol_->setPixmap(icon.pixmap(symbol_->size(), devicePixelRatioF()));
        // Records which symbol is shown, since a pixmap cannot tell.
        symbol_->setProperty("symbol", QVariant::fromValue(playing ? icons::Symbol::Waveform
                                                                   : icons::Symbol::PauseCircle));
    }

    QLabel* symbol_;
    QLabel* text_;
};

// The running download: a bar and its percent, which give way to "Cancel download"
// while the pointer is over them or while they have the keyboard focus. The pane
// takes the focus like a button does and hands it on to "Cancel download", so
// that the keyboard reaches what the pointer reaches.
class FileGroupRow::DownloadProgressDisplay : public QWidget {
public:
    DownloadProgressDisplay() {
        setObjectName(QStringLiteral("downloadProgress"));
        pages_ = new QStackedLayout(this);
        pages_->setContentsMargins(0, 0, 0, 0);

        pane_ = new RoundedPane(kDownloadPaneFill, kDownloadPaneRadius);
        pane_->setObjectName(QStringLiteral("downloadProgressPane"));
        // By the keyboard only: a click on "Cancel download" leaves no focus behind
        // that would keep it shown once the pointer has gone.
        pane_->setFocusPolicy(Qt::TabFocus);
        pane_->setAccessibleName(QStringLiteral("Download progress"));
        QHBoxLayout* row = makeRow(kDownloadPaneSpacing, pane_);
        row->setContentsMargins(8, 6, 8, 6);
        bar_ = makeProgressBar(kDownloadBarWidth, "downloadProgressBar");
        row->addWidget(bar_, 0, Qt::AlignVCenter);
        percent_ = makePercentLabel("downloadPercent");
        row->addWidget(percent_, 0, Qt::AlignVCenter);
        pages_->addWidget(pane_);

        cancel_ = new DestructiveButton(QStringLiteral("Cancel download"));
        cancel_->setObjectName(QStringLiteral("cancelDownloadButton"));
        cancel_->setAccessibleName(QStringLiteral("Cancel download"));
        cancel_->setFocusPolicy(Qt::TabFocus);
        makeSmall(cancel_);
        pages_->addWidget(cancel_);

        // The focus goes to the pages and not to this widget, so their focus events have to be
        // watched from here.
        pane_->installEventFilter(this);
        cancel_->installEventFilter(this);
        // Held to the size hint, which in a stacked layout covers the larger page: swapping the
        // bar for the button does not move what stands beside them.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QPushButton* cancelButton() const { return cancel_; }
    bool isHovering() const { return hovering_; }

    // Bar and text take the same fraction, but the bar rounds to its nearest step while the
    // percent is cut off: 0.299 reads 29%.
    void setFraction(std::optional<double> fraction) {
        const double shown = shownFraction(fraction);
        showFraction(bar_, shown);
        percent_->setText(formatWholePercent(shown));
    }

    // Ends the hover without waiting for a leave event. Keyboard focus still counts, so the cancel
    // button stays up while it or the pane has the focus.
    void forgetHover() {
        hovering_ = false;
        showPage();
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        // Hover is tracked for the display as a whole. Qt sends a parent no leave event when the
        // pointer moves onto its child, so the page swapped in under the pointer does not end the
        // hover.
        hovering_ = true;
        showPage();
    }

    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        hovering_ = false;
        showPage();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both kinds of event lead to a fresh look at the focus. When it passes from the pane to
        // the cancel button, the pane's FocusOut already finds the button focused, and the button
        // stays shown.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            showPage();
        // The event is merely observed: the base filter returns false, so the page still handles
        // it.
        return QWidget::eventFilter(watched, event);
    }

private:
    // Qt names the widget that gains the focus before it tells the one that loses it.
    bool hasFocusWithin() const {
        const QWidget* focus = QApplication::focusWidget();
        return focus == pane_ || focus == cancel_;
    }

    // The stack moves the focus along when the page that has it goes.
    void showPage() {
        // Hover and focus each suffice, so when one ends the button stays as long as the other
        // lasts.
        QWidget* page = hovering_ || hasFocusWithin() ? static_cast<QWidget*>(cancel_) : pane_;
        if (pages_->currentWidget() != page)
            pages_->setCurrentWidget(page);
    }

    QStackedLayout* pages_;
    RoundedPane* pane_;
    QProgressBar* bar_;
    QLabel* percent_;
    QPushButton* cancel_;
    bool hovering_ = false;
};

FileGroupRow::FileGroupRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileGroupRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(kMinimumHeight);

    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    lines->setSpacing(kRowSpacing);
    lines->addLayout(makeFirstLine());
    lines->addWidget(makeMoveLine(), 0, Qt::AlignLeft);
    lines->addWidget(makePlayLine(), 0, Qt::AlignLeft);
    lines->addStretch(1);

    // Needed apart from showInputs(), because showPlayLine() redraws the symbol only when
    // showsPause_ flips.
    showPlaySymbol();
    // Compared with themselves the inputs show no difference, so the thumbnail's URL and the
    // download menu are left unset here, while the other parts take their default state.
    showInputs(inputs_);
}

FileGroupRow::~FileGroupRow() = default;

// The returned line has no parent yet; its widgets become children of the row when the constructor
// adds it to its own layout.
QLayout* FileGroupRow::makeFirstLine() {
    QHBoxLayout* line = makeRow(kFirstLineSpacing);
    thumbnail_ = new CachedThumbnailView;
    thumbnail_->setObjectName(QStringLiteral("rowThumbnail"));
    line->addWidget(thumbnail_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(kTitleColumnSpacing);
    title_ = new ElidedLabel(Qt::ElideRight);
    title_->setObjectName(QStringLiteral("rowTitle"));
    applyTextStyle(title_, TextStyle::Headline);
    column->addWidget(title_);
    subtitleSummary_ = makeSecondaryLabel(TextStyle::Caption, "subtitleSummary");
    column->addWidget(subtitleSummary_);
    uploadingNote_ = makeLabel(TextStyle::Caption, "uploadingNote");
    uploadingNote_->setText(QStringLiteral("Uploading - not ready yet"));
    QPalette amber = uploadingNote_->palette();
    amber.setColor(QPalette::WindowText, kUploadingNoteColour);
    uploadingNote_->setPalette(amber);
    column->addWidget(uploadingNote_);
    // The title takes the room the controls leave, and gives it up to them.
    line->addLayout(column, 1);
    // addLayout() takes no alignment, and setAlignment() finds the column only once it is in the
    // line, hence this order.
    line->setAlignment(column, Qt::AlignTop);

    status_ = new StatusCapsule;
    line->addWidget(status_, 0, Qt::AlignTop);
    line->addWidget(makeControls(), 0, Qt::AlignTop);
    return line;
}

QWidget* FileGroupRow::makeControls() {
    // One widget around all controls, so that showControls() can hide them together.
    controls_ = makeNamedWidget("rowControls");
    QHBoxLayout* row = makeRow(kFirstLineSpacing, controls_);

    size_ = makeSecondaryLabel(TextStyle::Subheadline, "groupSize");
    // Room for three digits before the point, so that going from 9.5 MB to 120.3 MB does not push
    // the controls beside it.
    reserveWidthFor(size_, QStringLiteral("000.0 MB"));
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(size_);

    // An empty badge for now; showControls() compares it with the one the inputs call for and
    // replaces it.
    storageBadge_ = new StorageStatusBadge(TVTileBadge{});
    storageBadge_->setObjectName(QStringLiteral("storageBadge"));
    row->addWidget(storageBadge_);

    // Has no text yet, since its title depends on the storage location and is set in
    // showControls().
    moveButton_ =
        makeButton(new QPushButton, "moveButton", icons::Symbol::ArrowLeftArrowRightCircle);
    connect(moveButton_, &QPushButton::clicked, this, &FileGroupRow::moveStorageRequested);
    row->addWidget(moveButton_);

    subtitleButton_ = makeButton(new QPushButton(QStringLiteral("Subtitle")), "subtitleButton",
                                 icons::Symbol::CaptionsBubbleFill);
    connect(subtitleButton_, &QPushButton::clicked, this, &FileGroupRow::attachSubtitleRequested);
    row->addWidget(subtitleButton_);

    downloadButton_ = makeButton(new QToolButton, "downloadButton", icons::Symbol::ArrowDownCircle);
    downloadButton_->setText(QStringLiteral("Download"));
    downloadButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    makeSmall(downloadButton_);
    downloadMenu_ = new QMenu(downloadButton_);
    downloadMenu_->setObjectName(QStringLiteral("downloadMenu"));
    // Popped up rather than run: a menu run by the button would spin an event loop
    // of its own, in which the window's polling goes on underneath.
    connect(downloadButton_, &QToolButton::clicked, this, [this] {
        // popup() expects global coordinates; the point is the button's lower left corner, so the
        // menu opens right below it.
        downloadMenu_->popup(downloadButton_->mapToGlobal(QPoint(0, downloadButton_->height())));
    });
    row->addWidget(downloadButton_);

    downloadProgress_ = new DownloadProgressDisplay;
    // The click just asks for the cancellation. The display stays until inputs arrive that no
    // longer report a download in progress.
    connect(downloadProgress_->cancelButton(), &QPushButton::clicked, this,
            &FileGroupRow::cancelDownloadRequested);
    row->addWidget(downloadProgress_);

    deleteButton_ =
        makeButton(new DestructiveButton(QStringLiteral("Delete")), "deleteButton", std::nullopt);
    connect(deleteButton_, &QPushButton::clicked, this, &FileGroupRow::deleteRequested);
    row->addWidget(deleteButton_);
    return controls_;
}

QWidget* FileGroupRow::makeMoveLine() {
    moveLine_ = makeNamedWidget("moveProgressLine");
    QHBoxLayout* row = makeRow(kMoveLineSpacing, moveLine_);
    moveProgress_ = makeProgressBar(kMoveBarWidth, "moveProgress");
    row->addWidget(moveProgress_, 0, Qt::AlignVCenter);
    movePercent_ = makePercentLabel("movePercent");
    row->addWidget(movePercent_, 0, Qt::AlignVCenter);
    return moveLine_;
}

QWidget* FileGroupRow::makePlayLine() {
    playLine_ = makeNamedWidget("playLine");
    QHBoxLayout* row = makeRow(8, playLine_);
    // The icon is empty until the constructor calls showPlaySymbol().
    playPauseButton_ = new PlaybackIconButton(QIcon(), QStringLiteral("Play or pause"));
    playPauseButton_->setObjectName(QStringLiteral("playPauseButton"));
    connect(playPauseButton_, &QToolButton::clicked, this, &FileGroupRow::primaryActionRequested);
    row->addWidget(playPauseButton_);
    return playLine_;
}

void FileGroupRow::setInputs(const FileGroupRowInputs& inputs) {
    // Equal inputs cost no more than this comparison, so the owner may pass them on at every
    // change.
    if (inputs == inputs_)
        return;
    // Stored before anything is shown, because the show functions read inputs_. The former value
    // goes along for those that act on a difference alone.
    const FileGroupRowInputs previous = std::exchange(inputs_, inputs);
    // The id decides, not the whole group: new progress or a changed title within the same group
    // leaves the hover as it is.
    if (inputs_.group.id != previous.group.id)
        startAfresh();
    showInputs(previous);
}

bool FileGroupRow::isHoveringDownloadProgress() const {
    return downloadProgress_->isHovering();
}

// The vertical policy is Fixed, which makes the hint the row's height, so the hint is raised to
// the minimum here. The width of 0 leaves the layout's own width in force.
QSize FileGroupRow::sizeHint() const {
    return QWidget::sizeHint().expandedTo(QSize(0, kMinimumHeight));
}

// What the row showed of another group is no longer the user's: neither the hover
// over its download nor its open menu.
void FileGroupRow::startAfresh() {
    downloadProgress_->forgetHover();
    downloadMenu_->hide();
}

void FileGroupRow::showInputs(const FileGroupRowInputs& previous) {
    // Set again for another group even if both share a URL; progress within one group leaves the
    // thumbnail alone.
    if (inputs_.thumbnailURL != previous.thumbnailURL || inputs_.group.id != previous.group.id)
        thumbnail_->setURL(inputs_.thumbnailURL);
    showTitleColumn();
    const std::optional<QString> status = playbackStatusText(inputs_);
    // The text is set before the capsule appears. Without a status the capsule is hidden and keeps
    // its former text unseen.
    if (status)
        status_->setStatus(*status);
    setShown(status_, status.has_value());
    showControls(previous);
    showMoveLine();
    showPlayLine();
}

void FileGroupRow::showTitleColumn() {
    title_->setFullText(inputs_.group.title);
    subtitleSummary_->setText(subtitleSummary(inputs_));
    setShown(uploadingNote_, inputs_.isUploadInProgressForGroup);
}

void FileGroupRow::showControls(const FileGroupRowInputs& previous) {
    // The row of the current video hides its controls, yet the lines below go on updating them, so
    // they are up to date when they return.
    setShown(controls_, !isCurrentVideo(inputs_.group, inputs_.playback));
    size_->setText(formatByteCount(inputs_.group.totalSizeBytes()));

    // A group without a video keeps its size, download and delete controls; the badge, the move
    // button and the subtitle button go.
    const bool hasVideo = inputs_.group.video.has_value();
    setShown(storageBadge_, hasVideo);
    setShown(moveButton_, hasVideo);
    setShown(subtitleButton_, hasVideo);
    const TVTileBadge badge{storageBadgeText(inputs_.storageLocation),
                            palette().color(QPalette::WindowText),
                            storageBadgeColor(inputs_.storageLocation)};
    // Compared first, so that an update which changes neither text nor colours does not set the
    // badge again.
    if (badge != storageBadge_->badge())
        storageBadge_->setBadge(badge);
    moveButton_->setText(moveButtonTitle(inputs_.storageLocation));
    moveButton_->setEnabled(isMoveEnabled(inputs_));

    // The two conditions are opposites, so one of button and progress display takes the place of
    // the other. The fraction is set even while the display is hidden.
    setShown(downloadButton_, !inputs_.isDownloadInProgressForGroup);
    setShown(downloadProgress_, inputs_.isDownloadInProgressForGroup);
    downloadProgress_->setFraction(inputs_.downloadProgressForGroup);
    if (inputs_.group != previous.group)
        showDownloadMenu();
    downloadButton_->setEnabled(isDownloadMenuEnabled(inputs_));
    // DeleteConfirmation::request() leaves it to its caller to refuse a group that is being
    // uploaded; a disabled button sends no deleteRequested().
    deleteButton_->setEnabled(!inputs_.isUploadInProgressForGroup);
}

void FileGroupRow::showDownloadMenu() {
    QList<RemoteFile> files = downloadList(inputs_.group);
    // A group can differ while its download list stays equal. Returning then spares a menu that
    // may be open, whose entries clear() would remove under the pointer.
    if (files == downloadList_)
        return;
    downloadList_ = std::move(files);
    downloadMenu_->clear();
    for (const RemoteFile& file : std::as_const(downloadList_)) {
        // Qt reads an ampersand in an action's text as a shortcut mark, so the file name goes
        // through buttonText() first.
        QAction* entry =
            downloadMenu_->addAction(icons::symbol(fileSymbol(file)), buttonText(file.name));
        entry->setData(QVariant::fromValue(fileSymbol(file)));
        // The file is captured by value, so the entry does not depend on downloadList_, which a
        // later call replaces. clear() deletes the menu's old actions and their connections with
        // them.
        connect(entry, &QAction::triggered, this, [this, file] { emit downloadRequested(file); });
    }
}

void FileGroupRow::showMoveLine() {
    // The line may appear before its bar is filled, but painting waits for the event loop, so no
    // old figure is seen.
    setShown(moveLine_, inputs_.group.video && inputs_.isMoveInProgress);
    const double fraction = shownFraction(inputs_.moveProgressFraction);
    showFraction(moveProgress_, fraction);
    movePercent_->setText(formatWholePercent(fraction));
}

void FileGroupRow::showPlayLine() {
    setShown(playLine_, inputs_.group.video.has_value());
    // The operands must keep this order: playback is dereferenced on the strength of
    // isCurrentVideo() having said yes, which has to imply that there is a playback.
    const bool showsPause =
        isCurrentVideo(inputs_.group, inputs_.playback) && inputs_.playback->isPlaying;
    // Tinting an icon anew is needed only when the symbol flips; a change of palette is handled in
    // changeEvent().
    if (showsPause != showsPause_) {
        showsPause_ = showsPause;
        showPlaySymbol();
    }
    playPauseButton_->setEnabled(!inputs_.isUploadInProgressForGroup);
}

void FileGroupRow::showPlaySymbol() {
    playPauseButton_->setSymbol(playSymbol(showsPause_, palette()));
    playPauseButton_->setProperty(
        "symbol",
        QVariant::fromValue(showsPause_ ? icons::Symbol::PauseFill : icons::Symbol::PlayFill));
}

// Moving onto one of the row's own buttons is no leave of the row, so hoverChanged(false) is sent
// when the pointer leaves the row as a whole.
void FileGroupRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    emit hoverChanged(true);
}

void FileGroupRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit hoverChanged(false);
}

// The symbols are drawn in colours of the palette.
void FileGroupRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Finished icons do not follow the palette, so the play symbol and the capsule's fill and
    // symbol are made again, whatever the inputs.
    showPlaySymbol();
    status_->showColours();
}
