/*
 * Drives the view helpers through real widgets: the icon button, the storage badge, text clean-up
 * for labels and buttons, and scaled fonts. Qt Test calls initTestCase first, then runs each slot
 * once, or once per row where a matching _data slot fills a table that QFETCH reads by column
 * name. Expected fonts are built from the application font at run time, so the results do not
 * depend on which font the machine has. QTEST_MAIN supplies the QApplication that the widgets and
 * fonts need.
 */
#include "views/PlainText.h"
#include "views/PlaybackIconButton.h"
#include "views/StorageStatusBadge.h"
#include "views/TextStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Asks the widget's accessible interface, the source a screen reader uses, rather than the
// accessibleName property. The interface is dereferenced at once, so the widget must be alive and
// have one.
QString accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

class ViewWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void iconButtonIsASquareBorderedButtonNamedByItsLabel();
    void badgeShowsTheTextLiterallyOnOneLine();
    void badgeDrawsACapsuleInItsColours_data();
    void badgeDrawsACapsuleInItsColours();
    void oneLineText_data();
    void oneLineText();
    void buttonTextHasNoMnemonic_data();
    void buttonTextHasNoMnemonic();
    void plainTextLabelsShowMarkupAsText();
    void textStylesScaleTheApplicationFont_data();
    void textStylesScaleTheApplicationFont();
    void textStylesScaleAFontSetInPixels();
    void reservedWidthHoldsTheWidestText();
};

void ViewWidgetsTest::initTestCase() {
    // Pins one style so that sizes and painting do not follow the desktop's own. The application
    // takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void ViewWidgetsTest::iconButtonIsASquareBorderedButtonNamedByItsLabel() {
    QPixmap play(28, 28);
    play.fill(Qt::darkGray);
    const QIcon symbol(play);
    PlaybackIconButton button(symbol, u"Play or pause"_s);
    // QIcon has no equality operator; equal cache keys show that the button holds the same icon
    // data.
    QCOMPARE(button.icon().cacheKey(), symbol.cacheKey());
    QCOMPARE(button.size(), QSize(30, 30));
    // Equal minimum and maximum sizes keep a layout from stretching the button.
    QCOMPARE(button.minimumSize(), button.maximumSize());
    QCOMPARE(button.iconSize(), QSize(14, 14));
    // With auto-raise on, a tool button draws its border only while the mouse is over it.
    QVERIFY(!button.autoRaise());
    QCOMPARE(button.toolTip(), u"Play or pause"_s);
    QCOMPARE(accessibleName(&button), u"Play or pause"_s);

    // A later label must reach both the tool tip and the accessible name, or the two would
    // disagree.
    button.setLabel(u"Stop"_s);
    QCOMPARE(button.toolTip(), u"Stop"_s);
    QCOMPARE(accessibleName(&button), u"Stop"_s);
}

void ViewWidgetsTest::badgeShowsTheTextLiterallyOnOneLine() {
    // One text checks two rules: the tags stay as characters, and the line break turns into a
    // space.
    StorageStatusBadge badge(TVTileBadge::green(u"<b>USB</b>\nDrive 1 GB free"_s));
    QCOMPARE(badge.textFormat(), Qt::PlainText);
    QCOMPARE(badge.text(), u"<b>USB</b> Drive 1 GB free"_s);

    // The badge starts green, so finding amber below proves that setBadge replaces the colour
    // along with the text.
    badge.setBadge(TVTileBadge::amber(u"Stick 0 videos/0 bytes unplugged"_s));
    QCOMPARE(badge.text(), u"Stick 0 videos/0 bytes unplugged"_s);
    QCOMPARE(badge.palette().color(QPalette::WindowText), TVTileBadge::kAmberText);
}

void ViewWidgetsTest::badgeDrawsACapsuleInItsColours_data() {
    QTest::addColumn<StorageStatusBadge::Size>("size");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QMargins>("padding");

    QTest::newRow("status bar and rows")
        << StorageStatusBadge::Size::Regular << styledFont(TextStyle::Caption, QFont::DemiBold)
        << QMargins(10, 5, 10, 5);
    QTest::newRow("tile chips") << StorageStatusBadge::Size::Small
                                << styledFont(TextStyle::Caption2, QFont::DemiBold)
                                << QMargins(8, 4, 8, 4);
}

void ViewWidgetsTest::badgeDrawsACapsuleInItsColours() {
    QFETCH(StorageStatusBadge::Size, size);
    QFETCH(QFont, font);
    QFETCH(QMargins, padding);

    StorageStatusBadge badge(TVTileBadge::green(u"Internal 12.3 GB free"_s), size);
    // The badge is not in a layout, so it gets its preferred size by hand; grab() then paints it
    // without showing it.
    badge.resize(badge.sizeHint());
    QCOMPARE(badge.font(), font);
    QCOMPARE(badge.contentsMargins(), padding);
    QCOMPARE(badge.palette().color(QPalette::WindowText), TVTileBadge::kGreenText);

    const QImage image = badge.grab().toImage();
    // At half height the rounded ends reach furthest out. The two samples mirror each other: in an
    // image 100 pixels wide they are x = 2 and x = 97, each two pixels in from the edge pixel.
    const int middle = image.height() / 2;
    QCOMPARE(image.pixelColor(2, middle).rgb(), TVTileBadge::kGreenFill.rgb());
    QCOMPARE(image.pixelColor(image.width() - 3, middle).rgb(), TVTileBadge::kGreenFill.rgb());
    // Rounded ends: the corners are outside the capsule.
    QVERIFY(image.pixelColor(0, 0).rgb() != TVTileBadge::kGreenFill.rgb());
}

void ViewWidgetsTest::oneLineText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    QTest::newRow("LF") << u"a\nb"_s << u"a b"_s;
    QTest::newRow("CR LF is one break") << u"a\r\nb"_s << u"a b"_s;
    // Only CR followed by LF counts as a pair. In this order each character becomes its own space,
    // hence two.
    QTest::newRow("LF CR is two") << u"a\n\rb"_s << u"a  b"_s;
    QTest::newRow("CR") << u"a\rb"_s << u"a b"_s;
    QTest::newRow("vertical tab and form feed") << u"a\vb\fc"_s << u"a b c"_s;
    QTest::newRow("next line U+0085") << u"a\u0085b"_s << u"a b"_s;
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s << u"a b c"_s;
    // There is no next character to pair this CR with, and the space it leaves is not trimmed.
    QTest::newRow("a trailing CR") << u"a\r"_s << u"a "_s;
    QTest::newRow("tabs stay") << u"a\tb"_s << u"a\tb"_s;
}

void ViewWidgetsTest::oneLineText() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    // The leading :: picks the free function; without it the name would mean this test slot.
    QCOMPARE(::oneLineText(text), line);
}

void ViewWidgetsTest::buttonTextHasNoMnemonic_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("an ampersand") << u"Tom & Jerry.mkv"_s << u"Tom && Jerry.mkv"_s;
    QTest::newRow("before a letter") << u"Attach &Rename"_s << u"Attach &&Rename"_s;
    // Each ampersand is doubled by itself, so two become four and are shown as two.
    QTest::newRow("doubled") << u"a&&b"_s << u"a&&&&b"_s;
    // Unlike oneLineText, which keeps tabs, buttonText turns a tab into a space.
    QTest::newRow("a tab would open the shortcut column") << u"name\tCtrl+Q"_s << u"name Ctrl+Q"_s;
    QTest::newRow("a line break") << u"two\nlines"_s << u"two lines"_s;
}

void ViewWidgetsTest::buttonTextHasNoMnemonic() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(buttonText(text), escaped);
    // mnemonic() reads a doubled ampersand as a plain character and gives an empty sequence when
    // no shortcut letter is left.
    QVERIFY(QKeySequence::mnemonic(buttonText(text)).isEmpty());
}

void ViewWidgetsTest::plainTextLabelsShowMarkupAsText() {
    // A QLabel guesses the format by default and would render this name as rich text, image
    // reference included.
    const QString name = u"<img src='file:///etc/hosts'><b>Den</b>"_s;
    QLabel label;
    setPlainText(&label, name);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), name);

    setOneLinePlainText(&label, u"Den\nTV"_s);
    QCOMPARE(label.text(), u"Den TV"_s);

    // No parent is passed, so the test deletes the label itself.
    std::unique_ptr<QLabel> made(makePlainTextLabel(name));
    QCOMPARE(made->textFormat(), Qt::PlainText);
    QCOMPARE(made->text(), name);
}

void ViewWidgetsTest::textStylesScaleTheApplicationFont_data() {
    QTest::addColumn<TextStyle>("style");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("weight");

    QTest::newRow("body") << TextStyle::Body << 1.0 << int(QFont::Normal);
    QTest::newRow("title 2") << TextStyle::Title2 << 1.3 << int(QFont::Normal);
    QTest::newRow("title 3") << TextStyle::Title3 << 1.15 << int(QFont::Normal);
    // The one row whose own weight is not Normal; its size equals that of body text.
    QTest::newRow("headline") << TextStyle::Headline << 1.0 << int(QFont::DemiBold);
    QTest::newRow("subheadline") << TextStyle::Subheadline << 0.92 << int(QFont::Normal);
    QTest::newRow("callout") << TextStyle::Callout << 0.95 << int(QFont::Normal);
    QTest::newRow("footnote") << TextStyle::Footnote << 0.85 << int(QFont::Normal);
    QTest::newRow("caption") << TextStyle::Caption << 0.85 << int(QFont::Normal);
    QTest::newRow("caption 2") << TextStyle::Caption2 << 0.8 << int(QFont::Normal);
}

void ViewWidgetsTest::textStylesScaleTheApplicationFont() {
    QFETCH(TextStyle, style);
    QFETCH(double, factor);
    QFETCH(int, weight);

    const QFont base = QApplication::font();
    // A font set in pixels reports a point size of -1, which would make the product below
    // meaningless.
    QVERIFY(base.pointSizeF() > 0);
    const QFont font = styledFont(style);
    // For a 10 point base, a factor of 1.3 gives 13 points. QCOMPARE allows for rounding when it
    // compares doubles.
    QCOMPARE(font.pointSizeF(), base.pointSizeF() * factor);
    QCOMPARE(int(font.weight()), weight);
    QCOMPARE(font.family(), base.family());
    // A weight given by the caller replaces the style's own, DemiBold for a headline included.
    QCOMPARE(int(styledFont(style, QFont::Bold).weight()), int(QFont::Bold));

    QLabel label;
    applyTextStyle(&label, style);
    QCOMPARE(label.font(), font);
}

void ViewWidgetsTest::textStylesScaleAFontSetInPixels() {
    QFont base;
    // Setting pixels leaves no usable point size, so the pixel size has to be scaled: 20 × 1.3 =
    // 26 and 20 × 0.8 = 16.
    base.setPixelSize(20);
    QCOMPARE(styledFont(TextStyle::Title2, base, std::nullopt).pixelSize(), 26);
    QCOMPARE(styledFont(TextStyle::Caption2, base, std::nullopt).pixelSize(), 16);
}

void ViewWidgetsTest::reservedWidthHoldsTheWidestText() {
    QLabel label(u"0%"_s);
    // The left and right margins add up to the 10 in the check below. If "100%" were 30 pixels
    // wide, the minimum would be 40, although the label still shows the shorter "0%".
    label.setContentsMargins(4, 0, 6, 0);
    reserveWidthFor(&label, u"100%"_s);
    QCOMPARE(label.minimumWidth(), label.fontMetrics().horizontalAdvance(u"100%"_s) + 10);
}

QTEST_MAIN(ViewWidgetsTest)
#include "test_view_widgets.moc"
