/*
 * Lays out a placeholder page from small factory functions that return parentless widgets, which
 * get an owner once the layout holding them is installed on a widget. The constructor stacks the
 * symbol, the heading and the guide, and makeGuide puts the two option columns either side of the
 * divider. The links are read only during construction: each decides whether its option gets
 * something to click, and is then copied into the click handler. Both handlers go through
 * openURL_, so whoever constructs the page can replace the way links open.
 */
#include "views/NoTVScreen.h"

#include "views/ExternalLinks.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kGuideMaximumWidth = 690;
constexpr int kDividerHeight = 148;
const QString kSearchSentence = QStringLiteral("Search for \"Yoxa\" on your TV and install it.");
const QString kPlatformsLinkLabel = QStringLiteral("Click here to see the supported platforms.");
const QString kStoreBadgeName = QStringLiteral("Open Google Play");

// A picture that fills its fixed frame, cropped to it rather than letterboxed, inside rounded
// corners.
class RoundedPicture : public QWidget {
public:
    RoundedPicture(QIcon picture, QSize size, qreal cornerRadius)
        : picture_(std::move(picture)), cornerRadius_(cornerRadius) {
        // The fixed size keeps a layout from stretching the picture, so the frame that filledRect
        // covers stays the one asked for.
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is painted larger than the frame wherever the proportions differ, so the
        // clip must be set before painting for the corners to come out round.
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.setClipPath(corners);
        picture_.paint(&painter, filledRect());
    }

private:
    // The picture's shape grown until it covers the frame, centred on it.
    QRect filledRect() const {
        // The large bound asks the icon for the biggest size it can offer; only the proportions of
        // the answer matter. A 200 by 100 picture in a 92 by 92 frame grows to 184 by 92, and
        // centring it leaves 46 pixels outside the frame on the left and on the right. An icon
        // with no size to offer falls back to the frame's own size.
        const QSize natural = picture_.actualSize(QSize(4096, 4096));
        const QSize filled =
            natural.isEmpty() ? size() : natural.scaled(size(), Qt::KeepAspectRatioByExpanding);
        QRect area(QPoint(), filled);
        area.moveCenter(rect().center());
        return area;
    }

    QIcon picture_;
    qreal cornerRadius_;
};

// A widget holds one graphics effect and owns it, so a second call on the same widget replaces the
// first shadow. The effect is drawn from the widget together with its children, and a positive
// offset moves the shadow down.
void castShadow(QWidget* widget, qreal opacity, qreal blurRadius, qreal downwardOffset) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, float(opacity)));
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(0, downwardOffset);
    widget->setGraphicsEffect(shadow);
}

// The labels wrap, so their height depends on the width the layout gives them, and each wrapped
// line is centred.
QLabel* makeTextLabel(const QString& text, TextStyle style,
                      std::optional<QFont::Weight> weight = std::nullopt) {
    QLabel* label = makePlainTextLabel(text);
    applyTextStyle(label, style, weight);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QLabel* makeSecondaryLabel(const QString& text, TextStyle style,
                           std::optional<QFont::Weight> weight = std::nullopt) {
    QLabel* label = makeTextLabel(text, style, weight);
    setSecondaryStyle(label);
    return label;
}

QLabel* makeTvSymbol(const QPalette& palette) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("noTVSymbol"));
    // The symbol is sized like text: QFontInfo turns the point size into the pixels of the font
    // actually used, so 28 points at 96 dots per inch give about 37. The pixmap is drawn once, in
    // the colour the palette gives at construction.
    QFont font = QApplication::font();
    font.setPointSize(28);
    const int side = QFontInfo(font).pixelSize();
    label->setPixmap(icons::tinted(icons::symbol(icons::Symbol::Tv), secondaryColor(palette))
                         .pixmap(side, side));
    return label;
}

QWidget* makeApplicationPicture() {
    auto* picture = new RoundedPicture(icons::applicationIcon(), QSize(92, 92), 20);
    picture->setObjectName(QStringLiteral("applicationPicture"));
    castShadow(picture, 0.1, 8, 4);
    return picture;
}

// The sentence, and the link to the platforms page where there is one. The label's text is
// ours, so rich text is safe here.
QLabel* makeSearchInstruction(const std::optional<QUrl>& supportedPlatformsPage) {
    QLabel* label = makeTextLabel(kSearchSentence, TextStyle::Subheadline, QFont::DemiBold);
    label->setObjectName(QStringLiteral("searchInstruction"));
    // The label starts as plain text and turns to rich text only when there is a link to show.
    // Escaping turns the quotation marks of the sentence into entities and keeps an ampersand in
    // the address from being read as one. QLabel does not open the link by itself but emits
    // linkActivated, which makeSearchOption connects.
    if (supportedPlatformsPage) {
        label->setTextFormat(Qt::RichText);
        label->setText(kSearchSentence.toHtmlEscaped() + QStringLiteral(" <a href=\"") +
                       supportedPlatformsPage->toString(QUrl::FullyEncoded).toHtmlEscaped() +
                       QStringLiteral("\">") + kPlatformsLinkLabel.toHtmlEscaped() +
                       QStringLiteral("</a>"));
    }
    return label;
}

QPushButton* makeStoreBadgeButton() {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("storeBadgeButton"));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The button has no text of its own, so the name reaches the user through the tooltip and a
    // screen reader through the accessible name.
    button->setToolTip(kStoreBadgeName);
    button->setAccessibleName(kStoreBadgeName);
    const QSize size(240, 92);
    button->setFixedSize(size);
    // The badge covers the whole button, whose own frame stays behind it.
    auto* badge = new RoundedPicture(icons::storeBadge(), size, 10);
    // The badge lies over the button as its child, so clicks and hovering have to pass through it
    // to the button.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(badge);
    // Set on the button rather than on the badge, because the effect also takes in the child that
    // covers it.
    castShadow(button, 0.08, 4, 2);
    return button;
}

// An option: its title, the way to take it (a picture or a text, kept in the middle), and what
// to do, whose lines centre in the column's width.
QWidget* makeOptionColumn(const QString& title, QWidget* way, QLabel* instruction) {
    // The minimum width is read only after all three rows are in the layout, since it is computed
    // from them.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(10);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(makeSecondaryLabel(title, TextStyle::Caption, QFont::DemiBold));
    layout->addWidget(way, 0, Qt::AlignHCenter);
    layout->addWidget(instruction);
    // The two options share the row equally whatever their texts, but never cut the picture.
    column->setMinimumWidth(column->minimumSizeHint().width());
    // With this policy the row disregards the column's size hints, the minimum one included, which
    // is why an explicit minimum is set first. For the badge that is at least 240 + 2 * 12 = 264
    // pixels. Above the minimum, the equal stretch factors given in makeGuide decide the widths.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return column;
}

QLayout* makeDivider() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("installOptionsDivider"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(kDividerHeight);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 24, 0, 0);
    layout->addWidget(line);
    layout->addStretch();
    return layout;
}

} // namespace

NoTVScreen::Links NoTVScreen::Links::configured() {
    return {externalLinks::tvAppPlayStorePage(), externalLinks::supportedPlatformsPage()};
}

NoTVScreen::NoTVScreen(QWidget* parent)
    : NoTVScreen([](const QUrl& url) { QDesktopServices::openUrl(url); }, Links::configured(),
                 parent) {}

// openURL_ is set before the guide is built, but the handlers read it through this at the time of
// the click. They hold copies of the addresses, so the links argument need not outlive the
// constructor.
NoTVScreen::NoTVScreen(URLOpener openURL, Links links, QWidget* parent)
    : QWidget(parent), openURL_(std::move(openURL)) {
    setObjectName(QStringLiteral("noTVScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 0, 20, 0);
    // This stretch and the one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch();
    layout->addWidget(makeTvSymbol(palette()), 0, Qt::AlignHCenter);
    layout->addWidget(
        makeTextLabel(QStringLiteral("No TV Selected"), TextStyle::Title3, QFont::DemiBold));
    // Centred by the blanks either side, which take what the guide leaves of the width once it is
    // at its widest; an alignment would shrink the guide to its preferred width instead.
    auto* guideRow = new QHBoxLayout;
    guideRow->addStretch();
    // The blanks have stretch 0 and the guide 1, so the guide takes all the width up to its
    // maximum. In a page 900 pixels wide the margins leave 860, the guide stops at 690, and 85
    // remain on either side.
    guideRow->addWidget(makeGuide(links), 1);
    guideRow->addStretch();
    layout->addLayout(guideRow);
    layout->addStretch();
}

QWidget* NoTVScreen::makeGuide(const Links& links) {
    auto* options = new QHBoxLayout;
    options->setSpacing(16);
    // Both options get stretch 1 and top alignment, so their titles start at the same height even
    // when one column is shorter.
    options->addWidget(makeSearchOption(links.supportedPlatformsPage), 1, Qt::AlignTop);
    options->addLayout(makeDivider());
    options->addWidget(makeStoreOption(links.storePage), 1, Qt::AlignTop);

    auto* guide = new QWidget;
    guide->setObjectName(QStringLiteral("installGuide"));
    guide->setMaximumWidth(kGuideMaximumWidth);
    auto* layout = new QVBoxLayout(guide);
    layout->setSpacing(14);
    layout->setContentsMargins(16, 16 + 8, 16, 16);
    layout->addWidget(
        makeTextLabel(QStringLiteral("Yoxa TV app is required to connect."), TextStyle::Headline));
    layout->addWidget(makeSecondaryLabel(
        QStringLiteral("Install Yoxa on your TV using one of these options, then select the "
                       "discovered TV from the sidebar."),
        TextStyle::Subheadline));
    // The options' widgets become children of the guide here, because until now their layout
    // belonged to no widget.
    layout->addLayout(options);
    layout->addWidget(makeSecondaryLabel(
        QStringLiteral("Your computer and TV must be connected to the same local network."),
        TextStyle::Footnote, QFont::DemiBold));
    return guide;
}

QWidget* NoTVScreen::makeSearchOption(const std::optional<QUrl>& supportedPlatformsPage) {
    QLabel* instruction = makeSearchInstruction(supportedPlatformsPage);
    // The handler opens its own copy of the page and ignores the address that the signal carries.
    // The copy is needed because the parameter is a reference that may be gone by the time of a
    // click.
    if (supportedPlatformsPage)
        connect(instruction, &QLabel::linkActivated, this,
                [this, page = *supportedPlatformsPage] { openURL_(page); });
    QWidget* column =
        makeOptionColumn(QStringLiteral("Option 1"), makeApplicationPicture(), instruction);
    column->setObjectName(QStringLiteral("searchOption"));
    return column;
}

QWidget* NoTVScreen::makeStoreOption(const QUrl& storePage) {
    QWidget* way;
    // An invalid address would give a badge that leads nowhere, so a text takes its place in the
    // column; the title and the instruction stay the same in both cases.
    if (storePage.isValid()) {
        QPushButton* badge = makeStoreBadgeButton();
        connect(badge, &QPushButton::clicked, this, [this, storePage] { openURL_(storePage); });
        way = badge;
    } else {
        way = makeSecondaryLabel(QStringLiteral("Google Play link unavailable"),
                                 TextStyle::Subheadline);
        way->setObjectName(QStringLiteral("storeUnavailableText"));
    }
    QWidget* column = makeOptionColumn(
        QStringLiteral("Option 2"), way,
        makeTextLabel(QStringLiteral("Open Google Play, choose your TV, and install Yoxa."),
                      TextStyle::Subheadline, QFont::DemiBold));
    column->setObjectName(QStringLiteral("storeOption"));
    return column;
}
