/*
 * Draws the controls for playback on the TV and moves the timeline on between reports. setInputs
 * stores a changed report in inputs_, hands its timing to scrubber_ with the clock's time and
 * renders everything; while the dock is shown, tick_ calls renderTimeline alone, which asks
 * scrubber_ for the position at that moment. The slider's signals feed the same scrubber_ through
 * the drag methods. What the user asks for leaves as a signal and does not alter inputs_, so the
 * play state, tracks and speed on show are the last ones set from outside.
 */
#include "views/MacTVPlaybackDock.h"

#include "views/DisplayFormatting.h"
#include "views/ElidedLabel.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/PlaybackDockChoices.h"
#include "views/PlaybackIconButton.h"
#include "views/TextStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSymbolSize = 16;
const QColor kCardFill = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.08f);
constexpr float kCardStrokeOpacity = 0.09f;
const QColor kUnavailableFill = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.14f);

QHBoxLayout* makeRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout* makeColumn(int spacing) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QLabel* makeSecondaryLabel(TextStyle style, const QString& objectName) {
    QLabel* label = makePlainTextLabel(QString());
    label->setObjectName(objectName);
    applyTextStyle(label, style);
    setSecondaryStyle(label);
    return label;
}

// "n/a" where the audio picker would stand: a grey rounded box of the picker's width.
class UnavailableBox : public QLabel {
public:
    UnavailableBox() : QLabel(QStringLiteral("n/a")) {
        setContentsMargins(10, 6, 10, 6);
        applyTextStyle(this, TextStyle::Callout);
        setSecondaryStyle(this);
        // As wide as the audio picker it replaces, so the speed picker beside it stays put when
        // one gives way to the other.
        setFixedWidth(MacTVPlaybackDock::kTrackPickerWidth);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter has to end before QLabel::paintEvent opens its own on the same widget,
            // which is what the inner block is for. The box comes first so that the text lies on
            // top.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kUnavailableFill);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        QLabel::paintEvent(event);
    }
};

// A click on the slider's groove puts the handle there and starts a drag, as on
// a timeline, instead of stepping a page towards the pointer.
class JumpToClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QComboBox* makePicker(const QString& title, const QString& objectName, int width) {
    auto* picker = new QComboBox;
    picker->setObjectName(objectName);
    picker->setAccessibleName(title);
    picker->setFixedWidth(width);
    return picker;
}

// Compares ids and labels in the form the picker stores them, after oneLineText, so a label with a
// line break does not count as changed each time. The order matters too: the same tracks in
// another order are a different list.
bool listsTracks(const QComboBox* picker, const QList<PlaybackTrack>& tracks) {
    if (picker->count() != tracks.size())
        return false;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const int index = int(i);
        if (picker->itemData(index).toString() != tracks[i].id ||
            picker->itemText(index) != oneLineText(tracks[i].displayLabel()))
            return false;
    }
    return true;
}

// Shows the tracks and the selection without a word: only a user's pick reports.
void showTracks(QComboBox* picker, const QList<PlaybackTrack>& tracks, const QString& selectedID) {
    const QSignalBlocker quiet(picker);
    // Rebuilt only when the tracks differ, since clear() would take the entries away from a user
    // who has the list open.
    if (!listsTracks(picker, tracks)) {
        picker->clear();
        for (const PlaybackTrack& track : tracks)
            picker->addItem(oneLineText(track.displayLabel()), track.id);
    }
    // findData gives -1 for an id that is not listed, and the picker then shows no choice.
    picker->setCurrentIndex(picker->findData(selectedID));
}

void showSpeed(QComboBox* picker, double speed) {
    const QSignalBlocker quiet(picker);
    // The entries were added from playbackSpeedOptions() in its own order, so a place in that list
    // is also an index in the picker.
    picker->setCurrentIndex(int(playbackSpeedOptions().indexOf(selectedSpeedOption(speed))));
}

int scrubberSteps(double fraction) {
    // Rounds to the nearest step, since cutting off could lose one to floating-point error: on a
    // scale of 100, 0.29 comes out just under 29 and would become 28.
    return int(std::lround(fraction * MacTVPlaybackDock::kScrubberSteps));
}

double fractionOfSteps(int steps) {
    // The cast comes before the division, which between two integers would give 0 for every place
    // short of the end.
    return double(steps) / MacTVPlaybackDock::kScrubberSteps;
}

} // namespace

MacTVPlaybackDock::MacTVPlaybackDock(Clock clock, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)) {
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(10);
    lines->addLayout(makeHeader());
    lines->addLayout(makeScrubberLine());
    lines->addLayout(makePickersLine());

    tick_ = new QTimer(this);
    tick_->setObjectName(QStringLiteral("dockTick"));
    tick_->setInterval(kTickIntervalMs);
    connect(tick_, &QTimer::timeout, this, &MacTVPlaybackDock::renderTimeline);

    // Has to come before render(), which reads the timeline from the scrubber. The timer stays
    // idle until showEvent starts it.
    scrubber_.reset(report(), clock_());
    render();
}

QLayout* MacTVPlaybackDock::makeHeader() {
    QHBoxLayout* header = makeRow(12);
    header->setAlignment(Qt::AlignTop);

    QVBoxLayout* texts = makeColumn(4);
    // Both the start and the file's ending stay readable.
    title_ = new ElidedLabel(Qt::ElideMiddle);
    title_->setObjectName(QStringLiteral("dockTitle"));
    applyTextStyle(title_, TextStyle::Headline);
    texts->addWidget(title_);
    playState_ = makeSecondaryLabel(TextStyle::Subheadline, QStringLiteral("dockPlayState"));
    texts->addWidget(playState_);
    header->addLayout(texts, 1);
    header->addSpacing(10);

    QHBoxLayout* buttons = makeRow(8);
    // makeIconButton leaves the icon empty. renderPlayState fills this one in, as it changes with
    // playback; the stop button gets its own at once.
    playPause_ =
        makeIconButton(QStringLiteral("Play or pause"), QStringLiteral("dockPlayPauseButton"),
                       &MacTVPlaybackDock::togglePlayPauseRequested);
    buttons->addWidget(playPause_);
    PlaybackIconButton* stop =
        makeIconButton(QStringLiteral("Stop"), QStringLiteral("dockStopButton"),
                       &MacTVPlaybackDock::stopRequested);
    stop->setSymbol(icons::tinted(icons::symbol(icons::Symbol::StopFill),
                                  palette().color(QPalette::WindowText)));
    buttons->addWidget(stop);

    // The prominent look: the accent colour marks the hand-over.
    auto* playHere = new QPushButton(QStringLiteral("Play Here"));
    playHere->setObjectName(QStringLiteral("dockPlayHereButton"));
    QPalette colours = playHere->palette();
    colours.setColor(QPalette::Button, accentColor(colours));
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::HighlightedText));
    playHere->setPalette(colours);
    playHere->setIcon(icons::tinted(icons::symbol(icons::Symbol::LaptopComputer),
                                    colours.color(QPalette::HighlightedText)));
    playHere->setIconSize(QSize(kSymbolSize, kSymbolSize));
    connect(playHere, &QPushButton::clicked, this, &MacTVPlaybackDock::playHereRequested);
    buttons->addWidget(playHere);
    header->addLayout(buttons);
    return header;
}

QLayout* MacTVPlaybackDock::makeScrubberLine() {
    const QColor primary = palette().color(QPalette::WindowText);
    QHBoxLayout* line = makeRow(8);
    PlaybackIconButton* back =
        makeIconButton(QStringLiteral("Back 10 seconds"), QStringLiteral("dockBackButton"),
                       &MacTVPlaybackDock::seekBackRequested);
    back->setSymbol(icons::tinted(icons::symbol(icons::Symbol::GoBackward10), primary));
    line->addWidget(back);

    QVBoxLayout* timeline = makeColumn(4);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("dockScrubber"));
    slider_->setAccessibleName(QStringLiteral("Playback position"));
    slider_->setRange(0, kScrubberSteps);
    // Key steps are parts of the range, not fixed times: a hundredth for a single step and a tenth
    // for a page, which on a two-hour timeline is 72 seconds and 12 minutes.
    slider_->setSingleStep(kScrubberSteps / 100);
    slider_->setPageStep(kScrubberSteps / 10);
    auto* jumpToClick = new JumpToClickStyle;
    // setStyle does not take ownership, so the slider is made the style's parent and deletes it.
    jumpToClick->setParent(slider_);
    slider_->setStyle(jumpToClick);
    // Mouse drags arrive through the first three signals, key steps through actionTriggered.
    // valueChanged stays unconnected: renderTimeline sets the value as time passes, and each such
    // move would look like a seek.
    connect(slider_, &QSlider::sliderPressed, this, &MacTVPlaybackDock::beginDrag);
    connect(slider_, &QSlider::sliderMoved, this, &MacTVPlaybackDock::dragTo);
    connect(slider_, &QSlider::sliderReleased, this, &MacTVPlaybackDock::endDrag);
    connect(slider_, &QSlider::actionTriggered, this, &MacTVPlaybackDock::seekByAction);
    timeline->addWidget(slider_);

    QHBoxLayout* times = makeRow(6);
    position_ = makeSecondaryLabel(TextStyle::Caption, QStringLiteral("dockPositionLabel"));
    reserveWidthFor(position_, QStringLiteral("00:00:00"));
    times->addWidget(position_);
    times->addStretch(1);
    times->addSpacing(8);
    duration_ = makeSecondaryLabel(TextStyle::Caption, QStringLiteral("dockDurationLabel"));
    duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reserveWidthFor(duration_, QStringLiteral("00:00:00"));
    times->addWidget(duration_);
    timeline->addLayout(times);
    line->addLayout(timeline, 1);

    PlaybackIconButton* forward =
        makeIconButton(QStringLiteral("Forward 10 seconds"), QStringLiteral("dockForwardButton"),
                       &MacTVPlaybackDock::seekForwardRequested);
    forward->setSymbol(icons::tinted(icons::symbol(icons::Symbol::GoForward10), primary));
    line->addWidget(forward);
    return line;
}

QLayout* MacTVPlaybackDock::makePickersLine() {
    QHBoxLayout* line = makeRow(8);
    subtitlePicker_ = makePicker(QStringLiteral("Subtitle"), QStringLiteral("dockSubtitlePicker"),
                                 kTrackPickerWidth);
    connect(subtitlePicker_, &QComboBox::activated, this, &MacTVPlaybackDock::pickSubtitle);
    line->addWidget(subtitlePicker_);

    audioPicker_ =
        makePicker(QStringLiteral("Audio"), QStringLiteral("dockAudioPicker"), kTrackPickerWidth);
    connect(audioPicker_, &QComboBox::activated, this, &MacTVPlaybackDock::pickAudio);
    line->addWidget(audioPicker_);
    audioUnavailable_ = new UnavailableBox;
    audioUnavailable_->setObjectName(QStringLiteral("dockAudioUnavailable"));
    line->addWidget(audioUnavailable_);

    speedPicker_ =
        makePicker(QStringLiteral("Speed"), QStringLiteral("dockSpeedPicker"), kSpeedPickerWidth);
    // Each entry carries its speed as data, so pickSpeed reads a number and does not have to parse
    // the label.
    for (const double speed : playbackSpeedOptions())
        speedPicker_->addItem(formatPlaybackSpeed(speed), speed);
    connect(speedPicker_, &QComboBox::activated, this, &MacTVPlaybackDock::pickSpeed);
    line->addWidget(speedPicker_);
    line->addStretch(1);
    return line;
}

// requested points to one of the dock's signals; signals are member functions, so a click can be
// connected straight to it.
PlaybackIconButton* MacTVPlaybackDock::makeIconButton(const QString& label,
                                                      const QString& objectName,
                                                      void (MacTVPlaybackDock::*requested)()) {
    auto* button = new PlaybackIconButton(QIcon(), label);
    button->setObjectName(objectName);
    connect(button, &QToolButton::clicked, this, requested);
    return button;
}

void MacTVPlaybackDock::setInputs(const MacTVPlaybackDockInputs& inputs) {
    // Equal inputs stop here, so an old position is not handed to the scrubber with a newer time.
    // It also means that a request without effect brings no render, which is why the pick methods
    // put their pickers back themselves.
    if (inputs == inputs_)
        return;
    inputs_ = inputs;
    scrubber_.setReport(report(), clock_());
    render();
}

void MacTVPlaybackDock::render() {
    title_->setFullText(inputs_.title);
    renderPlayState();
    renderTimeline();
    renderPickers();
}

void MacTVPlaybackDock::renderPlayState() {
    playState_->setText(inputs_.isPlaying ? QStringLiteral("Playing on TV")
                                          : QStringLiteral("Paused on TV"));
    const icons::Symbol symbol =
        inputs_.isPlaying ? icons::Symbol::PauseFill : icons::Symbol::PlayFill;
    playPause_->setSymbol(icons::tinted(icons::symbol(symbol), accentColor(palette())));
}

void MacTVPlaybackDock::renderTimeline() {
    // One reading of the clock serves both the slider and the label, so the two agree.
    const qint64 now = clock_();
    const double live = scrubber_.liveFraction(now);
    // The slider is the user's while it is held.
    if (!slider_->isSliderDown())
        slider_->setValue(scrubberSteps(scrubber_.scrubberFraction(live)));
    // Written during a drag as well, when the slider itself is left alone.
    position_->setText(formatPlaybackTime(scrubber_.displayedPositionMs(now)));
    duration_->setText(formatPlaybackTime(inputs_.durationMs));
}

void MacTVPlaybackDock::renderPickers() {
    showTracks(subtitlePicker_, inputs_.subtitleTracks, inputs_.selectedSubtitleTrackID);
    // Exactly one of the picker and the "n/a" box is shown, in the same place in the line.
    const bool hasAudio = !inputs_.audioTracks.isEmpty();
    audioPicker_->setVisible(hasAudio);
    audioUnavailable_->setVisible(!hasAudio);
    showTracks(audioPicker_, inputs_.audioTracks, inputs_.selectedAudioTrackID);
    showSpeed(speedPicker_, inputs_.selectedSpeedValue);
}

PlaybackScrubber::Report MacTVPlaybackDock::report() const {
    // The values go in by position, so their order must match the fields of Report.
    return {inputs_.positionMs, inputs_.durationMs, inputs_.isPlaying};
}

// The slider stands at the live fraction that the last tick drew, or where a
// click on the groove has just put it.
void MacTVPlaybackDock::beginDrag() {
    scrubber_.beginDrag(fractionOfSteps(slider_->sliderPosition()));
    renderTimeline();
}

// Only tells the scrubber and redraws; no seek is requested until endDrag.
void MacTVPlaybackDock::dragTo(int steps) {
    scrubber_.setSeekFraction(fractionOfSteps(steps));
    renderTimeline();
}

void MacTVPlaybackDock::endDrag() {
    // The drag is closed and drawn before the signal goes out, so a receiver that calls setInputs
    // at once finds no drag under way. The slider no longer counts as held when sliderReleased
    // comes, so renderTimeline may set it again.
    const qint64 target = scrubber_.endDrag(clock_());
    renderTimeline();
    emit seekToRequested(target);
}

// The keys step the slider without a drag; each step is a seek of its own. Moves
// of the handle belong to a drag (or to the click that starts one).
void MacTVPlaybackDock::seekByAction(int action) {
    if (slider_->isSliderDown() || action == QAbstractSlider::SliderMove ||
        action == QAbstractSlider::SliderNoAction)
        return;
    // sliderPosition() already includes the step when this signal comes, while value() still has
    // the old place. A drag that begins and ends here takes the key press down the same path as
    // the mouse, to one seek request.
    scrubber_.beginDrag(fractionOfSteps(slider_->sliderPosition()));
    endDrag();
}

void MacTVPlaybackDock::pickSubtitle(int index) {
    // The id is read first, as showTracks may rebuild the list and make the index stale. The
    // picker then goes back to the selection in inputs_ and shows the new track only once inputs
    // that name it arrive.
    const QString id = subtitlePicker_->itemData(index).toString();
    showTracks(subtitlePicker_, inputs_.subtitleTracks, inputs_.selectedSubtitleTrackID);
    emit subtitleTrackRequested(subtitleTrackToSelect(id));
}

void MacTVPlaybackDock::pickAudio(int index) {
    const QString id = audioPicker_->itemData(index).toString();
    showTracks(audioPicker_, inputs_.audioTracks, inputs_.selectedAudioTrackID);
    // Every subtitle pick is passed on, but an audio pick may yield no track; then nothing is
    // requested, and the picker has already gone back.
    if (const std::optional<QString> track = audioTrackToSelect(id))
        emit audioTrackRequested(*track);
}

void MacTVPlaybackDock::pickSpeed(int index) {
    // Read from the picked entry before showSpeed puts the selection back to the speed in inputs_.
    const double speed = speedPicker_->itemData(index).toDouble();
    showSpeed(speedPicker_, inputs_.selectedSpeedValue);
    emit playbackSpeedRequested(speed);
}

void MacTVPlaybackDock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge is the palette's text colour made faint, so it follows light and dark palettes
    // alike.
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(kCardStrokeOpacity);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(kCardFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void MacTVPlaybackDock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is the same showing of the dock.
    if (!event->spontaneous())
        scrubber_.reset(report(), clock_());
    // Drawn at once, since the first tick comes only after a full interval.
    renderTimeline();
    tick_->start();
}

void MacTVPlaybackDock::hideEvent(QHideEvent* event) {
    // Nothing needs drawing while the dock is hidden; showEvent catches up with the clock before
    // it starts the ticks again.
    tick_->stop();
    QWidget::hideEvent(event);
}
