#include "views/TVTile.h"

#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/StorageStatusBadge.h"
#include "views/TVSidebarValues.h"
#include "views/TextStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 8;
constexpr int kTextLineSpacing = 2;
constexpr int kBadgeSpacing = 6;
constexpr qreal kCornerRadius = 12;

// A line of the tile that ends in "…" where the column is too narrow, rather than
// widening the tile to the whole name. text() keeps the whole text, which is also
// what screen readers read.
class ElidedLine : public QLabel {
public:
    explicit ElidedLine(TextStyle style) {
        applyTextStyle(this, style);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// A chip that ends in "…" where even a line of its own is too narrow for it, as a
// drive name from the TV can make it. It asks for the room of its whole text.
class TileChip : public StorageStatusBadge {
public:
    explicit TileChip(const TVTileBadge& badge) : StorageStatusBadge(badge, Size::Small) {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        wholeSize_ = StorageStatusBadge::sizeHint();
    }

    void showBadge(const TVTileBadge& badge) {
        if (badge == this->badge())
            return;
        setBadge(badge);
        wholeSize_ = StorageStatusBadge::sizeHint();
        updateGeometry();
        elide();
    }

    QSize sizeHint() const override { return wholeSize_; }
    // Room for the capsule's round ends and the ellipsis.
    QSize minimumSizeHint() const override {
        return {wholeSize_.height() * 2, wholeSize_.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        StorageStatusBadge::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        setText(fontMetrics().elidedText(oneLineText(badge().text), Qt::ElideRight,
                                         contentsRect().width()));
    }

    QSize wholeSize_;
};

// What screen readers make of a tile: a button named after its TV, which their
// "press" action clicks.
class TileAccessibility : public QAccessibleWidget {
public:
    explicit TileAccessibility(TVTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<TVTile*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* tileAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1StringView(TVTile::staticMetaObject.className()))
        return new TileAccessibility(static_cast<TVTile*>(object));
    return nullptr;
}

void installTileAccessibility() {
    static const bool installed = (QAccessible::installFactory(&tileAccessibility), true);
    Q_UNUSED(installed);
}

QLabel* addTextLine(QBoxLayout* column, TextStyle style, const char* objectName) {
    auto* line = new ElidedLine(style);
    line->setObjectName(QLatin1StringView(objectName));
    column->addWidget(line);
    return line;
}

} // namespace

TVTile::TVTile(const TVEndpoint& device, QWidget* parent) : QFrame(parent), device_(device) {
    installTileAccessibility();
    setObjectName(QStringLiteral("tvTile"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(kSpacing);
    layout->addLayout(topRow);

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(kTextLineSpacing);
    topRow->addLayout(textColumn, 1);
    name_ = addTextLine(textColumn, TextStyle::Headline, "tvTileName");
    address_ = addTextLine(textColumn, TextStyle::Caption, "tvTileAddress");
    summary_ = addTextLine(textColumn, TextStyle::Caption2, "tvTileSummary");
    setSecondaryStyle(address_);
    setSecondaryStyle(summary_);

    topRow->addSpacing(kSpacing);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("tvTileIcon"));
    const int symbolSide = QFontMetrics(styledFont(TextStyle::Title2)).height();
    symbol_->setFixedSize(symbolSide, symbolSide);
    topRow->addWidget(symbol_, 0, Qt::AlignTop);

    badgeRow_ = new QWidget(this);
    badgeRow_->setObjectName(QStringLiteral("tvTileBadges"));
    // The chips never widen the tile beyond its column: where they do not fit side
    // by side they go one under the other (fitBadgeRow).
    badgeRow_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badgeLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, badgeRow_);
    badgeLayout_->setSizeConstraint(QLayout::SetNoConstraint);
    badgeLayout_->setContentsMargins(0, 0, 0, 0);
    badgeLayout_->setSpacing(kBadgeSpacing);
    badgeLayout_->addStretch();
    layout->addWidget(badgeRow_);

    showDevice();
    showSymbol();
    showBadges();
}

void TVTile::setDevice(const TVEndpoint& device) {
    if (device == device_)
        return;
    device_ = device;
    showDevice();
}

void TVTile::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    showSymbol();
    showBadges();
}

void TVTile::setBadges(const QList<TVTileBadge>& badges) {
    if (badges == badges_)
        return;
    badges_ = badges;
    showBadges();
}

void TVTile::click() {
    emit clicked();
}

void TVTile::showDevice() {
    setOneLinePlainText(name_, device_.name);
    setOneLinePlainText(address_, device_.host + u':' + QString::number(device_.port));
    const std::optional<QString> summary = tileSummaryLine(device_);
    setOneLinePlainText(summary_, summary.value_or(QString()));
    summary_->setVisible(summary.has_value());
    setAccessibleName(oneLineText(device_.name));
}

void TVTile::showSymbol() {
    const QIcon icon =
        selected_ ? icons::tinted(icons::symbol(icons::Symbol::TvFill), icons::selectedTvGreen())
                  : icons::tinted(icons::symbol(icons::Symbol::Tv), secondaryColor(palette()));
    symbol_->setPixmap(icon.pixmap(symbol_->size(), devicePixelRatioF()));
}

// The chips are kept by their place in the row and changed in place.
void TVTile::showBadges() {
    const QList<TVTileBadge> shown = selected_ ? badges_ : QList<TVTileBadge>{};
    // The row ends in a stretch, which is not a chip.
    while (badgeLayout_->count() - 1 > shown.size())
        delete badgeLayout_->itemAt(shown.size())->widget();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i < badgeLayout_->count() - 1) {
            static_cast<TileChip*>(badgeLayout_->itemAt(int(i))->widget())->showBadge(shown.at(i));
            continue;
        }
        auto* chip = new TileChip(shown.at(i));
        chip->setObjectName(QStringLiteral("tvTileBadge"));
        badgeLayout_->insertWidget(int(i), chip);
    }
    badgeRow_->setVisible(!shown.isEmpty());
    fitBadgeRow();
}

void TVTile::fitBadgeRow() {
    const int chipCount = badgeLayout_->count() - 1;
    int rowWidth = kBadgeSpacing * std::max(0, chipCount - 1);
    for (int i = 0; i < chipCount; ++i)
        rowWidth += badgeLayout_->itemAt(i)->widget()->sizeHint().width();
    const int available = contentsRect().width() - 2 * kPadding;
    const QBoxLayout::Direction direction =
        rowWidth <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (badgeLayout_->direction() == direction)
        return;
    badgeLayout_->setDirection(direction);
    updateGeometry();
}

void TVTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1 px outline lies on whole pixels when drawn half a pixel inside.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor stroke = Qt::gray;
    stroke.setAlphaF(0.25f);
    QPen pen(hasFocus() ? accentColor(palette()) : stroke, 1);
    painter.setPen(pen);
    painter.setBrush(controlBackgroundColor(palette()));
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
}

void TVTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
}

// Like a button: the click happens on release, and only when the pointer is still
// on the tile.
void TVTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        click();
}

void TVTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void TVTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitBadgeRow();
}

void TVTile::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The plain symbol is drawn in the palette's secondary colour.
    if (event->type() == QEvent::PaletteChange)
        showSymbol();
}
