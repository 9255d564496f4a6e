/*
 * Fills a header, a player area and a row of pickers from one set of inputs. The constructor makes
 * all the widgets before it calls setInputs, which therefore needs no null checks on them.
 * setInputs stores the inputs first, because renderOverlay reads them from there, and then
 * refreshes title, player, overlay and pickers. The overlay lies outside the layouts: an animation
 * drives overlaySlide_ between 1 and 0, and placeOverlay turns that number and the picture's
 * rectangle into a position. Clicks and picks leave as signals and do not touch the stored inputs.
 */
#include "views/LocalPlaybackPanel.h"

#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/PlayerView.h"
#include "views/TextStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kOverlayInset = 14;
constexpr int kSymbolSize = 16;
constexpr int kOverlayTransitionMs = 250;
const QColor kPanelFill = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.08f);
// Stands in for a blurred material, which widgets cannot draw over video.
const QColor kOverlayFill = QColor::fromRgbF(0.1f, 0.1f, 0.12f, 0.78f);
const QColor kOverlayStroke = QColor::fromRgbF(1, 1, 1, 0.15f);
const QColor kOverlayText = Qt::white;
const QColor kOverlayHint = QColor::fromRgbF(1, 1, 1, 0.9f);

// A title on one line that ends in "…" where the header is too narrow, rather
// than widening the panel. The whole title stays the label's accessible name.
class TitleLine : public QLabel {
public:
    TitleLine() {
        setTextFormat(Qt::PlainText);
        // The label's own width hint is ignored, so a long title cannot push the panel wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setTitle(const QString& title) {
        title_ = oneLineText(title);
        setAccessibleName(title_);
        elide();
    }
    const QString& title() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut again from title_ at each resize; working from the shown text would never bring back
        // letters once dropped.
        elide();
    }

private:
    void elide() {
        setText(fontMetrics().elidedText(title_, Qt::ElideRight, contentsRect().width()));
    }
    QString title_;
};

// The overlay's dark rounded card with its faint white edge.
class OverlayCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        constexpr qreal kRadius = 12;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kOverlayStroke, 1));
        painter.setBrush(kOverlayFill);
        // A one-pixel line is centred on its path, so half a pixel off each side keeps it inside
        // the widget: a card 200 wide gets a path from 0.5 to 199.5, and its edge covers 0 to 200.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
};

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPushButton* makeButton(icons::Symbol symbol, const QString& text, const QString& objectName) {
    auto* button = new QPushButton(icons::symbol(symbol), text);
    button->setObjectName(objectName);
    return button;
}

QComboBox* makePicker(const QString& name) {
    auto* picker = new QComboBox;
    // The object name hangs on the exact text "Audio"; any other name gives subtitlePicker. A
    // caller that changed the word would give both pickers the same object name.
    picker->setObjectName(name == QLatin1String("Audio") ? QStringLiteral("audioPicker")
                                                         : QStringLiteral("subtitlePicker"));
    picker->setAccessibleName(name);
    picker->setToolTip(name);
    picker->setMinimumWidth(LocalPlaybackPanel::kPickerMinimumWidth);
    picker->setMaximumWidth(LocalPlaybackPanel::kPickerMaximumWidth);
    return picker;
}

} // namespace

LocalPlaybackPanel::LocalPlaybackPanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addLayout(makeHeader());
    column->addWidget(makePlayerArea());
    column->addLayout(makePickerRow());
    // Comes last because it writes to widgets from all three builders. Empty inputs have no player
    // and no audio options, so the player area and the audio picker start hidden.
    setInputs({});
}

QLayout* LocalPlaybackPanel::makeHeader() {
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new TitleLine;
    title->setObjectName(QStringLiteral("localPlaybackTitle"));
    applyTextStyle(title, TextStyle::Headline);
    title_ = title;
    auto* subtitle = new QLabel(QStringLiteral("Playing on this computer"));
    applyTextStyle(subtitle, TextStyle::Caption);
    setSecondaryStyle(subtitle);
    titles->addWidget(title_);
    titles->addWidget(subtitle);

    QPushButton* playOnTV =
        makeButton(icons::Symbol::Tv, QStringLiteral("Play on TV"), QStringLiteral("playOnTV"));
    playOnTV->setDefault(true);
    connect(playOnTV, &QPushButton::clicked, this, &LocalPlaybackPanel::playOnTVRequested);
    QPushButton* close = makeButton(icons::Symbol::XMark, QStringLiteral("Close"),
                                    QStringLiteral("closeLocalPlayback"));
    connect(close, &QPushButton::clicked, this, &LocalPlaybackPanel::closeRequested);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // Only the titles stretch, so the title line, which asks for no width itself, gets what the
    // buttons leave.
    header->addLayout(titles, 1);
    header->addSpacing(8);
    header->addWidget(playOnTV);
    header->addWidget(close);
    return header;
}

QWidget* LocalPlaybackPanel::makePlayerArea() {
    playerArea_ = new QWidget;
    playerArea_->setObjectName(QStringLiteral("playerArea"));
    playerArea_->setMinimumHeight(kPlayerMinimumHeight);
    playerArea_->setMaximumHeight(kPlayerMaximumHeight);
    playerArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(playerArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    playerView_ = new PlayerView;
    playerView_->installEventFilter(this);
    stack->addWidget(playerView_);
    overlay_ = makeOverlay();
    // In no layout, the overlay needs its parent set by hand and floats over the player view. The
    // explicit hide() keeps it from appearing along with the area, and showOverlay tests for it
    // with isHidden().
    overlay_->setParent(playerArea_);
    overlay_->hide();
    return playerArea_;
}

QWidget* LocalPlaybackPanel::makeOverlay() {
    auto* card = new OverlayCard;
    card->setObjectName(QStringLiteral("unsupportedFormatOverlay"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    overlayWarning_ = new QLabel;
    overlayWarning_->setPixmap(
        icons::symbol(icons::Symbol::ExclamationMarkTriangleFill).pixmap(kSymbolSize, kSymbolSize));
    overlayMessage_ = makePlainTextLabel(QString());
    overlayMessage_->setObjectName(QStringLiteral("overlayMessage"));
    overlayMessage_->setWordWrap(true);
    // The font has to be set before the height limit below, which is counted from its line
    // spacing: 18 pixels a line gives a maximum of 36.
    applyTextStyle(overlayMessage_, TextStyle::Subheadline, QFont::DemiBold);
    setTextColour(overlayMessage_, kOverlayText);
    // At most two lines.
    overlayMessage_->setMaximumHeight(overlayMessage_->fontMetrics().lineSpacing() * 2);
    auto* message = new QHBoxLayout;
    message->setSpacing(6);
    message->addWidget(overlayWarning_, 0, Qt::AlignTop);
    message->addWidget(overlayMessage_, 1);

    openInVlc_ = makeButton(icons::Symbol::ArrowUpForwardApp, QStringLiteral("Open in VLC"),
                            QStringLiteral("openInVlc"));
    openInVlc_->setDefault(true);
    connect(openInVlc_, &QPushButton::clicked, this, &LocalPlaybackPanel::openInVlcRequested);
    installVlc_ = new QLabel(QStringLiteral("Install VLC to play this format."));
    installVlc_->setObjectName(QStringLiteral("installVlcHint"));
    applyTextStyle(installVlc_, TextStyle::Caption);
    setTextColour(installVlc_, kOverlayHint);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(openInVlc_);
    actions->addWidget(installVlc_);
    actions->addStretch(1);

    column->addLayout(message);
    column->addLayout(actions);

    // One effect on the card fades everything in it, so the labels and the button need no opacity
    // of their own.
    overlayOpacity_ = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(overlayOpacity_);
    overlayAnimation_ = new QVariantAnimation(this);
    overlayAnimation_->setDuration(kOverlayTransitionMs);
    overlayAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(overlayAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& slide) { setOverlaySlide(slide.toDouble()); });
    // Hiding waits for the end of the way out, so that the fade is seen. The way in ends here too,
    // hence the check; stop() does not emit finished.
    connect(overlayAnimation_, &QVariantAnimation::finished, this, [this] {
        if (!overlayShown_)
            overlay_->hide();
    });
    return card;
}

QLayout* LocalPlaybackPanel::makePickerRow() {
    subtitlePicker_ = makePicker(QStringLiteral("Subtitles"));
    // activated comes only from a user's choice, not from clear() or setCurrentIndex(), so
    // renderPicker cannot set off a request.
    connect(subtitlePicker_, &QComboBox::activated, this, [this](int index) {
        emit selectSubtitleRequested(subtitlePicker_->itemData(index).toString());
    });
    audioPicker_ = makePicker(QStringLiteral("Audio"));
    connect(audioPicker_, &QComboBox::activated, this, [this](int index) {
        emit selectAudioRequested(audioPicker_->itemData(index).toString());
    });
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(subtitlePicker_, 1);
    row->addWidget(audioPicker_, 1);
    row->addStretch(1);
    return row;
}

void LocalPlaybackPanel::setInputs(const LocalPlaybackPanelInputs& inputs) {
    inputs_ = inputs;
    // The cast holds because makeHeader puts a TitleLine in title_ and nothing else assigns it.
    static_cast<TitleLine*>(title_)->setTitle(inputs.session.displayTitle);
    playerArea_->setVisible(inputs.player != nullptr);
    playerView_->setPlayer(inputs.player);
    renderOverlay();
    renderPicker(subtitlePicker_, inputs.subtitleOptions, inputs.selectedSubtitleID);
    renderPicker(audioPicker_, inputs.audioOptions, inputs.selectedAudioID);
    audioPicker_->setVisible(!inputs.audioOptions.isEmpty());
}

// Entries are rebuilt only when they change, so that a picker the user has
// open stays open across a refresh that brings the same options. A combo box
// shows "&" as itself in its label and its list alike.
void LocalPlaybackPanel::renderPicker(QComboBox* picker, const QList<LocalMediaOption>& options,
                                      const QString& selectedID) {
    bool same = picker->count() == options.size();
    // The items hold labels after oneLineText, so the options go through it too; a raw label with
    // a line break would look changed at every refresh.
    for (qsizetype i = 0; same && i < options.size(); ++i)
        same = picker->itemData(int(i)).toString() == options[i].id &&
               picker->itemText(int(i)) == oneLineText(options[i].label);
    if (!same) {
        picker->clear();
        for (const LocalMediaOption& option : options)
            picker->addItem(oneLineText(option.label), option.id);
    }
    // Runs even when the list was kept, since the selection can change alone. For an unknown id
    // findData gives -1, which leaves no entry selected.
    picker->setCurrentIndex(picker->findData(selectedID));
}

void LocalPlaybackPanel::renderOverlay() {
    const auto& prompt = inputs_.externalPrompt;
    // Without a prompt the words and buttons are left alone, so the card fades out with what it
    // last said.
    if (prompt) {
        const bool hasError = inputs_.errorMessage && !inputs_.errorMessage->isEmpty();
        overlayWarning_->setVisible(hasError);
        setPlainText(overlayMessage_,
                     hasError
                         ? *inputs_.errorMessage
                         : QStringLiteral("This format is not supported by the built-in player."));
        openInVlc_->setVisible(prompt->vlcAvailable);
        installVlc_->setVisible(!prompt->vlcAvailable);
    }
    // The card is placed over a picture, so a prompt without a player does not show it.
    showOverlay(prompt.has_value() && inputs_.player);
}

// The overlay fades in while it rises from the foot of the picture, and goes
// the way it came.
void LocalPlaybackPanel::showOverlay(bool shown) {
    // A refresh that asks for the state already under way must not start the animation again.
    if (shown == overlayShown_)
        return;
    overlayShown_ = shown;
    overlayAnimation_->stop();
    // A movement starts where the last one stopped: a card called back at 0.4 on its way out is
    // not hidden yet, so it returns from 0.4. At the first showing the slide is 0 and the card
    // hidden, so 0 + 1 starts it from below.
    overlayAnimation_->setStartValue(overlaySlide_ + (shown && overlay_->isHidden() ? 1.0 : 0.0));
    overlayAnimation_->setEndValue(shown ? 0.0 : 1.0);
    if (shown) {
        // Placed and made transparent before show(), or the card could flash at its old place.
        setOverlaySlide(overlayAnimation_->startValue().toDouble());
        overlay_->show();
        overlay_->raise();
    }
    overlayAnimation_->start();
}

void LocalPlaybackPanel::setOverlaySlide(double slide) {
    overlaySlide_ = std::clamp(slide, 0.0, 1.0);
    overlayOpacity_->setOpacity(1.0 - overlaySlide_);
    placeOverlay();
}

// The overlay follows the picture, which the layout places after this panel
// has its size.
bool LocalPlaybackPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == playerView_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

// At the foot of the picture, above the player's controls, inset on all sides.
void LocalPlaybackPanel::placeOverlay() {
    // The overlay's geometry is in the coordinates of playerArea_, so the view's position there is
    // added to the picture's rectangle.
    const QRect picture = playerView_->pictureRect().translated(playerView_->pos());
    const int width = std::max(0, picture.width() - 2 * kOverlayInset);
    // The wrapped message makes the height depend on the width; where heightForWidth gives nothing
    // above 0, the size hint serves.
    const int height =
        std::min(overlay_->heightForWidth(width) > 0 ? overlay_->heightForWidth(width)
                                                     : overlay_->sizeHint().height(),
                 picture.height() - 2 * kOverlayInset);
    // The drop covers the card and its inset, so at 1 the card's top meets the foot of the
    // picture. With a card 60 high and a picture from 0 to 220, the top is at 220 - 14 - 60 = 146
    // in place; a slide of 0.5 adds int(0.5 * 74) = 37, which gives 183. bottom() is the last row,
    // 219 here, hence the + 1.
    const int drop = int(overlaySlide_ * (height + kOverlayInset));
    overlay_->setGeometry(picture.left() + kOverlayInset,
                          picture.bottom() + 1 - kOverlayInset - height + drop, width, height);
}

void LocalPlaybackPanel::paintEvent(QPaintEvent*) {
    constexpr qreal kRadius = 14;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPanelFill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}
