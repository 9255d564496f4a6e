/*
 * Chooses and shows the message that takes the place of library rows. A free function reduces a
 * few facts to one state, and render() turns that state into a page of a stacked layout or hides
 * the widget. The three pages are built once, in the constructor; later only the loading and
 * no-results texts change, through label pointers that the page builders store.
 */
#include "views/LibraryOverlay.h"

#include "model/Text.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kSpinnerWidth = 160;
constexpr qreal kEmptySymbolPointSize = 20;

QLabel* makeLabel(const QString& text, TextStyle style, const QString& objectName, bool secondary) {
    QLabel* label = makePlainTextLabel(text);
    label->setObjectName(objectName);
    applyTextStyle(label, style);
    label->setAlignment(Qt::AlignHCenter);
    if (secondary)
        setSecondaryStyle(label);
    return label;
}

QLabel* makeSymbol(icons::Symbol symbol, int side, const QPalette& palette) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignHCenter);
    label->setPixmap(
        icons::tinted(icons::symbol(symbol), secondaryColor(palette)).pixmap(side, side));
    return label;
}

// The layout is installed on the column, so addWidget() also makes the column the parent of each
// item. The labels and symbols are created without a parent and are owned from here on.
QWidget* makeColumn(int spacing, std::initializer_list<QWidget*> items) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignHCenter);
    return column;
}

// QFontInfo reports the pixel size of the font as resolved, even when its size was set in points;
// QFont::pixelSize() would return -1 then.
int pixelSizeOf(TextStyle style) {
    return QFontInfo(styledFont(style)).pixelSize();
}

} // namespace

LibraryOverlayState libraryOverlayState(const LibraryOverlayFacts& facts) {
    // Loading counts only while there is nothing to show: a reload with groups already known falls
    // through, so a search without matches still says so.
    if (facts.isLibraryLoadInProgress && !facts.hasGroups && !facts.hasUploads)
        return LibraryOverlayState::loading;
    if (facts.hasFilteredGroups || facts.hasUploads)
        return LibraryOverlayState::none;
    // Trimmed, so a search of blanks only counts as no search and gives emptyLibrary, not
    // noResults.
    return text::trimmed(facts.searchText).isEmpty() ? LibraryOverlayState::emptyLibrary
                                                     : LibraryOverlayState::noResults;
}

LibraryOverlay::LibraryOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("libraryOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    views_ = new QStackedLayout(this);
    views_->setContentsMargins(0, 0, 0, 0);
    loadingView_ = makeLoadingView();
    noResultsView_ = makeNoResultsView();
    emptyLibraryView_ = makeEmptyLibraryView();
    // render() picks pages by pointer, so the order of adding them does not matter.
    views_->addWidget(loadingView_);
    views_->addWidget(noResultsView_);
    views_->addWidget(emptyLibraryView_);
    // Matches the initial state none; a child hidden explicitly stays hidden when its parent is
    // shown, until render() shows it.
    hide();
}

QWidget* LibraryOverlay::makeLoadingView() {
    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("libraryLoadingIndicator"));
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(kSpinnerWidth);
    // Starts empty; render() fills in the name of the TV.
    loadingText_ = makeLabel({}, TextStyle::Headline, QStringLiteral("libraryLoadingText"), true);
    QWidget* view = makeColumn(10, {spinner, loadingText_});
    view->setObjectName(QStringLiteral("libraryLoadingView"));
    return view;
}

QWidget* LibraryOverlay::makeNoResultsView() {
    noResultsText_ =
        makeLabel({}, TextStyle::Subheadline, QStringLiteral("noSearchResultsText"), true);
    QWidget* view = makeColumn(
        6, {makeSymbol(icons::Symbol::MagnifyingGlass, pixelSizeOf(TextStyle::Title2), palette()),
            makeLabel(QStringLiteral("No Results"), TextStyle::Headline,
                      QStringLiteral("noSearchResultsTitle"), false),
            noResultsText_});
    view->setObjectName(QStringLiteral("noSearchResultsView"));
    return view;
}

QWidget* LibraryOverlay::makeEmptyLibraryView() {
    QFont symbolFont = QApplication::font();
    symbolFont.setPointSizeF(kEmptySymbolPointSize);
    QWidget* view = makeColumn(
        8, {makeSymbol(icons::Symbol::Film, QFontInfo(symbolFont).pixelSize(), palette()),
            makeLabel(QStringLiteral("No media files yet"), TextStyle::Headline,
                      QStringLiteral("emptyLibraryTitle"), false),
            makeLabel(QStringLiteral("Upload a video or subtitle file to this TV to get started."),
                      TextStyle::Subheadline, QStringLiteral("emptyLibraryText"), true)});
    view->setObjectName(QStringLiteral("emptyLibraryView"));
    return view;
}

void LibraryOverlay::render(LibraryOverlayState state, const QString& tvName,
                            const QString& searchText) {
    state_ = state;
    switch (state) {
    case LibraryOverlayState::none:
        hide();
        return;
    case LibraryOverlayState::loading:
        setOneLinePlainText(loadingText_, QStringLiteral("Loading library from ") + tvName +
                                              QStringLiteral("..."));
        views_->setCurrentWidget(loadingView_);
        break;
    case LibraryOverlayState::noResults:
        setOneLinePlainText(noResultsText_, QStringLiteral("No files match \"") + searchText +
                                                QStringLiteral("\""));
        views_->setCurrentWidget(noResultsView_);
        break;
    case LibraryOverlayState::emptyLibrary:
        views_->setCurrentWidget(emptyLibraryView_);
        break;
    }
    show();
    // Run after the text is set, so that the size follows the new text. A stacked layout's size
    // hint covers its largest page, not just the current one.
    adjustSize();
}
