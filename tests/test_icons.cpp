/*
 * Draws the application's icons into images and checks their pixels: that symbols appear at small
 * size, that tinting changes colour but not shape, that a disabled tinted icon is faded, and that
 * the application icon and store badge fill their frames. A last test applies the application
 * identity and compares the resulting window icon with the application icon. The tests look at
 * rendered pixels because an icon can be non-null and still draw nothing.
 */
#include "support/ImagePixels.h"
#include "views/ApplicationIdentity.h"
#include "views/Icons.h"

#include <QApplication>
#include <QImage>
#include <QMetaEnum>
#include <QTest>

using icons::Symbol;

namespace {

// Converts to ARGB32, which is not premultiplied, so colour and alpha can be read separately. The
// image measures size times scale in pixels: 16x16 at scale 2 gives 32x32.
QImage imageAt(const QIcon& icon, QSize size, qreal scale = 1.0, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(size, scale, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT

private slots:
    void everySymbolDrawsAtSmallSize_data();
    void everySymbolDrawsAtSmallSize();
    void tintedIconIsItsShapeInTheColour_data();
    void tintedIconIsItsShapeInTheColour();
    void disabledTintedIconIsFaded();
    void ownArtworkDrawsAtTheSizesTheWindowShows_data();
    void ownArtworkDrawsAtTheSizesTheWindowShows();
    void applyGivesTheApplicationItsEntryAndIcon();
};

void IconsTest::everySymbolDrawsAtSmallSize_data() {
    QTest::addColumn<Symbol>("symbol");

    // The rows come from the enum's meta-object, so a symbol added to the enum is tested without a
    // change here.
    const QMetaEnum symbols = QMetaEnum::fromType<Symbol>();
    for (int i = 0; i < symbols.keyCount(); ++i)
        QTest::newRow(symbols.key(i)) << Symbol(symbols.value(i));
}

// The offscreen platform of the tests names no theme and searches no system directory, so this
// also shows that the installed theme and the SVG support are found where no desktop helps.
void IconsTest::everySymbolDrawsAtSmallSize() {
    QFETCH(Symbol, symbol);

    const QIcon icon = icons::symbol(symbol);
    QVERIFY(!icon.isNull());
    const QImage image = imageAt(icon, QSize(16, 16));
    QVERIFY(!image.isNull());
    // One fully opaque pixel is enough to show that something was drawn; a blank pixmap would have
    // none.
    QCOMPARE(mostOpaquePixel(image).alpha(), 255);
}

void IconsTest::tintedIconIsItsShapeInTheColour_data() {
    QTest::addColumn<Symbol>("symbol");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("scale");

    QTest::newRow("selected TV") << Symbol::TvFill << icons::selectedTvGreen() << 1.0;
    QTest::newRow("pairing sheet lock") << Symbol::LockShieldFill << icons::pairingBrown() << 1.0;
    QTest::newRow("pairing banner lock") << Symbol::LockShield << icons::pairingBrown() << 1.0;
    QTest::newRow("own artwork") << Symbol::GoBackward10 << QColor(Qt::blue) << 1.0;
    // Scale 2 makes sure the tint is painted at full resolution, not enlarged from a 16x16
    // picture.
    QTest::newRow("high density screen") << Symbol::TvFill << icons::selectedTvGreen() << 2.0;
}

void IconsTest::tintedIconIsItsShapeInTheColour() {
    QFETCH(Symbol, symbol);
    QFETCH(QColor, colour);
    QFETCH(qreal, scale);

    const QIcon source = icons::symbol(symbol);
    const QImage tinted = imageAt(icons::tinted(source, colour), QSize(16, 16), scale);
    const QImage original = imageAt(source, QSize(16, 16), scale);

    QCOMPARE(tinted.size(), QSize(16, 16) * scale);
    // The colour is read at the most opaque pixel, since half-transparent edge pixels lose
    // precision when their colour is stored multiplied by alpha.
    const QColor opaque = mostOpaquePixel(tinted);
    QCOMPARE(opaque.alpha(), 255);
    QCOMPARE(opaque.rgb(), colour.rgb());
    // The shape is the icon's own: nothing painted where it was transparent.
    QCOMPARE(tinted.size(), original.size());
    // Both images have the same size by now, so the coordinates are valid in each.
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x)
            QCOMPARE(qAlpha(tinted.pixel(x, y)), qAlpha(original.pixel(x, y)));
    }
}

void IconsTest::disabledTintedIconIsFaded() {
    const QIcon tinted = icons::tinted(icons::symbol(Symbol::PlayFill), Qt::red);

    const QColor opaque = mostOpaquePixel(imageAt(tinted, QSize(16, 16), 1.0, QIcon::Disabled));

    // Fading has to lower the alpha while leaving something visible. The colour checks after it
    // show that red stays pure red and is not turned gray.
    QVERIFY2(opaque.alpha() > 0 && opaque.alpha() < 200,
             qPrintable(QString::number(opaque.alpha())));
    QCOMPARE(opaque.red(), 255);
    QCOMPARE(opaque.green(), 0);
}

void IconsTest::ownArtworkDrawsAtTheSizesTheWindowShows_data() {
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<QSize>("size");

    QTest::newRow("application icon in the install guide")
        << icons::applicationIcon() << QSize(92, 92);
    QTest::newRow("application icon in a panel") << icons::applicationIcon() << QSize(16, 16);
    // QIcon may return a pixmap smaller than the size asked for, so the wide 240x92 frame also
    // checks the proportions of the artwork.
    QTest::newRow("store badge") << icons::storeBadge() << QSize(240, 92);
}

void IconsTest::ownArtworkDrawsAtTheSizesTheWindowShows() {
    QFETCH(QIcon, icon);
    QFETCH(QSize, size);

    const QImage image = imageAt(icon, size);

    QCOMPARE(image.size(), size);
    // Both fill their frame: the centre is drawn, and opaque.
    QCOMPARE(image.pixelColor(size.width() / 2, size.height() / 2).alpha(), 255);
}

// QIcon has no equality operator, so the window icon is compared with the application icon as
// 48x48 images.
void IconsTest::applyGivesTheApplicationItsEntryAndIcon() {
    applicationIdentity::apply();

    QCOMPARE(QGuiApplication::desktopFileName(), applicationIdentity::desktopId());
    QVERIFY(applicationIdentity::desktopId().contains(u'.'));
    QCOMPARE(imageAt(QApplication::windowIcon(), QSize(48, 48)),
             imageAt(icons::applicationIcon(), QSize(48, 48)));
}

// A full GUI application is needed here, because pixmaps and the window icon do not work without
// one. The tables build icons too, and run after it exists.
QTEST_MAIN(IconsTest)
#include "test_icons.moc"
