/*
 * Builds a NoTVScreen with links of each test's choosing, works its badge and its link, and
 * compares the addresses it asks to open with those expected. The fixture's callback appends each
 * address to a list that the tests read afterwards. Child widgets are found by object name, so
 * renaming one in the screen makes its lookup here return null. The last test measures the layout
 * at 800 by 600 and samples pixels of a grabbed image.
 */
#include "support/Screenshots.h"
#include "views/ExternalLinks.h"
#include "views/NoTVScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

const QUrl kStorePage(u"https://play.example/store?id=yoxa&hl=en"_s);
// The ampersand and the quotes would break a link's markup if this address went into rich text
// unescaped.
const QUrl kPlatformsPage(u"https://yoxa.example/platforms?a=1&b=\"2\""_s);

// The screen with links of the test's choosing, and every address it asked to open.
struct ScreenFixture {
    // The callback keeps a pointer to this fixture, so a fixture must stay where it was built.
    // Being declared before the screen, the list exists before the callback can run and outlives
    // the screen.
    explicit ScreenFixture(NoTVScreen::Links links)
        : screen([this](const QUrl& url) { opened.append(url); }, std::move(links)) {
        screen.resize(800, 600);
        screen.show();
    }

    template <class Widget = QWidget> Widget* child(const QString& name) const {
        return screen.findChild<Widget*>(name);
    }
    QPushButton* badge() const { return child<QPushButton>(u"storeBadgeButton"_s); }

    QList<QUrl> opened;
    NoTVScreen screen;
};

// Every text that the screen shows or says: those of its labels and buttons, their tooltips and
// their names for screen readers.
QStringList shownTexts(const QWidget& screen) {
    QStringList texts;
    for (const QLabel* label : screen.findChildren<QLabel*>())
        texts << label->text() << label->toolTip() << label->accessibleName();
    for (const QAbstractButton* button : screen.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip() << button->accessibleName();
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QUrl>)

class NoTVScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(u"Fusion"_s)); }

    void theBadgeOpensTheStorePageOncePerClick() {
        ScreenFixture f({kStorePage, std::nullopt});
        QPushButton* badge = f.badge();
        QVERIFY(badge);
        QCOMPARE(badge->size(), QSize(240, 92));
        QCOMPARE(badge->focusPolicy(), Qt::NoFocus);
        QVERIFY(!badge->accessibleName().isEmpty());
        QVERIFY(!f.child(u"storeUnavailableText"_s));

        QTest::mouseClick(badge, Qt::LeftButton);
        QCOMPARE(f.opened, QList<QUrl>{kStorePage});
        QTest::mouseClick(badge, Qt::LeftButton);
        // The parentheses keep the macro from splitting the list at its comma; braces alone would
        // not.
        QCOMPARE(f.opened, QList<QUrl>({kStorePage, kStorePage}));
        QVERIFY(QApplication::focusWidget() != badge);
    }

    void theBuiltInStorePageIsBehindTheBadge() {
        ScreenFixture f(NoTVScreen::Links::configured());
        QTest::mouseClick(f.badge(), Qt::LeftButton);
        QCOMPARE(f.opened, QList<QUrl>{externalLinks::tvAppPlayStorePage()});
    }

    void withoutAStorePageTheOptionSaysSo() {
        // An empty QUrl counts as a missing store page: the badge is then not there at all, and a
        // text takes its place.
        ScreenFixture f({QUrl(), std::nullopt});
        QVERIFY(!f.badge());
        QLabel* unavailable = f.child<QLabel>(u"storeUnavailableText"_s);
        QVERIFY(unavailable);
        QCOMPARE(unavailable->text(), u"Google Play link unavailable"_s);
        QVERIFY(unavailable->isVisible());
        QVERIFY(shownTexts(f.screen).contains(
            u"Open Google Play, choose your TV, and install Yoxa."_s));
        QCOMPARE(f.child(u"installOptionsDivider"_s)->height(), 148);
    }

    void theSupportedPlatformsAreLinkedOnlyWhenKnown_data() {
        QTest::addColumn<std::optional<QUrl>>("page");
        QTest::newRow("known") << std::optional(kPlatformsPage);
        QTest::newRow("unknown") << std::optional<QUrl>();
    }
    void theSupportedPlatformsAreLinkedOnlyWhenKnown() {
        QFETCH(std::optional<QUrl>, page);
        ScreenFixture f({kStorePage, page});
        QLabel* instruction = f.child<QLabel>(u"searchInstruction"_s);
        const QString sentence = u"Search for \"Yoxa\" on your TV and install it."_s;
        if (!page) {
            QCOMPARE(instruction->textFormat(), Qt::PlainText);
            QCOMPARE(instruction->text(), sentence);
            return;
        }
        QCOMPARE(instruction->textFormat(), Qt::RichText);
        // Reading the markup through a text document leaves the words a user sees, so the check
        // does not depend on tags or attributes.
        QTextDocument shown;
        shown.setHtml(instruction->text());
        QCOMPARE(shown.toPlainText(), sentence + u" Click here to see the supported platforms."_s);
        // The label reports a text that is no address, yet the known page has to open: the screen
        // must use its own link and not the signal's argument.
        emit instruction->linkActivated(u"whatever the label reports"_s);
        QCOMPARE(f.opened, QList<QUrl>{*page});
    }

    void noTextNamesAnotherDesktop() {
        ScreenFixture f(NoTVScreen::Links::configured());
        const QStringList texts = shownTexts(f.screen);
        // Proves that the list holds the screen's texts, since the loop below would pass on an
        // empty one.
        QVERIFY(
            texts.contains(u"Your computer and TV must be connected to the same local network."_s));
        for (const QString& text : texts) {
            // The match is case-sensitive, so "Mac" does not find "macOS" and both are looked for.
            QVERIFY2(!text.contains(u"Mac"_s) && !text.contains(u"macOS"_s), qPrintable(text));
        }
    }

    void screenshot() {
        ScreenFixture f(NoTVScreen::Links::configured());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.screen.size(), QSize(800, 600));
        QWidget* guide = f.child(u"installGuide"_s);
        QCOMPARE(guide->width(), 690);
        QCOMPARE(guide->mapTo(&f.screen, QPoint()).x(), (800 - 690) / 2);
        QWidget* picture = f.child(u"applicationPicture"_s);
        QCOMPARE(picture->size(), QSize(92, 92));
        // The options share the row, each with its picture in the middle.
        QWidget* search = f.child(u"searchOption"_s);
        QWidget* store = f.child(u"storeOption"_s);
        QVERIFY(qAbs(search->width() - store->width()) <= 1);
        // geometry() counts from the picture's parent and rect() from the option itself, so the
        // two centres can be compared as long as the picture sits directly in its option.
        QVERIFY(qAbs(picture->geometry().center().x() - search->rect().center().x()) <= 1);
        QVERIFY(qAbs(f.badge()->geometry().center().x() - store->rect().center().x()) <= 1);

        const QImage image = f.screen.grab().toImage();
        QVERIFY(saveScreenshot(image, u"no_tv_screen"_s));

        // The icon's corners are cut round: the corner shows the background, the middle the icon.
        const QPoint corner = picture->mapTo(&f.screen, QPoint(1, 1));
        const QPoint middle = picture->mapTo(&f.screen, picture->rect().center());
        const QColor background = f.screen.palette().color(QPalette::Window);
        // The mask drops alpha and the low four bits of each channel: 0xefefef and 0xe0e0e0 count
        // as equal, so slight blending at the edge is tolerated.
        QCOMPARE(image.pixelColor(corner).rgb() & 0xf0f0f0, background.rgb() & 0xf0f0f0);
        QVERIFY(image.pixelColor(middle) != background);
    }
};

QTEST_MAIN(NoTVScreenTest)
#include "test_no_tv_screen.moc"
