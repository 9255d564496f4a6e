/*
 * Checks the texts, visibility, geometry and network requests that follow when the model's state
 * changes or a button is clicked. A test changes fields through ModelTestAccess or the model's own
 * calls, then runs settle(), because the bar refreshes from a queued event and shows the old state
 * until then. Widgets are looked up by object name, so the tests depend on those names. Tests that
 * need a TV start a FakeTV and select it in the model, and those that depend on its answer wait
 * with a timeout.
 */
#include "faketv/FakeTV.h"
#include "support/DefaultLocaleScope.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/BottomBar.h"
#include "views/StorageStatusBadge.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kCancelPath = u"/api/mac/auth/cancel"_s;
const QString kUploadPath = u"/api/files/upload"_s;

// Lets the bar render what the model changed: its refresh is queued for the next turn.
void settle() {
    // Without arguments this delivers the events already posted to objects of this thread. It does
    // not wait for timers or sockets, so whatever depends on a TV's answer needs a QTRY wait
    // first.
    QCoreApplication::sendPostedEvents();
}

// findChild matches both type and name, at any depth, so a widget of the wrong class counts as
// missing. qFatal ends the whole run, which is why callers dereference the result unchecked.
template <class Widget> Widget* child(QWidget& parent, const QString& name) {
    auto* found = parent.findChild<Widget*>(name);
    if (!found)
        qFatal("no widget named %s", qPrintable(name));
    return found;
}

QString labelText(QWidget& bar, const QString& name) {
    return child<QLabel>(bar, name)->text();
}

// isVisibleTo(&bar) tells whether the widget would show once the bar does, so the answer also
// holds in tests that leave the bar itself unshown.
bool isShown(QWidget& bar, const QString& name) {
    return child<QWidget>(bar, name)->isVisibleTo(&bar);
}

// Counts up from storageBadge0 and stops at the first missing number, so the names must run
// without a gap. It does not look at visibility: a badge that was merely hidden would still be
// listed.
QStringList storageBadgeTexts(QWidget& bar) {
    QStringList texts;
    for (int i = 0;; ++i) {
        auto* badge = bar.findChild<StorageStatusBadge*>(u"storageBadge%1"_s.arg(i));
        if (!badge)
            return texts;
        texts.append(badge->text());
    }
}

// The bar laid out at the width of a window's detail column, saved for people to look at.
QImage screenshot(QWidget& bar, const QString& name) {
    // The bar stays shown at this size afterwards, and later geometry checks rely on that.
    // settle() comes between show() and grab() so that the queued refresh is in the picture.
    bar.resize(960, bar.sizeHint().height());
    bar.show();
    settle();
    const QImage image = bar.grab().toImage();
    saveScreenshot(image, u"bottom_bar_"_s + name);
    return image;
}

// A model whose selected TV is the fake one and has paired with this desktop.
struct PairedTV {
    PairedTV() {
        QVERIFY(tv.listen());
        t.selectPairedTV(tv);
    }

    // Declared before the model and so destroyed after it: the server is still there while the
    // model shuts down.
    FakeTV tv;
    TestModel t;
};

// Opens the upload dialog as the bar makes it, but the widget-based one, which a
// test can fill in and accept.
struct ChosenFiles {
    explicit ChosenFiles(BottomBar& bar) {
        // The factory keeps a pointer to this object, so the object must stay in place as long as
        // the bar may open a dialog. The QPointer does not own the dialog and turns null when it
        // is deleted.
        bar.setUploadDialogFactory([this](QWidget* parent) {
            dialog = new QFileDialog(parent);
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            return dialog.data();
        });
    }
    QUrl file(const QString& name) {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write("0123456789");
        return QUrl::fromLocalFile(out.fileName());
    }
    // Types the names into the open dialog, as the user picks them.
    void choose(const QStringList& names) {
        for (const QString& name : names)
            file(name);
        dialog->setDirectory(dir.path());
        // Several names go in as quoted words: b.mkv and a.mp4 become "b.mkv" "a.mp4". Without the
        // quotes the dialog would take the text as the name of a single file.
        dialog->selectFile(u"\""_s + names.join(u"\" \""_s) + u"\""_s);
    }
    // As the dialog's own buttons do (QFileDialog hides the two overrides).
    void accept() { static_cast<QDialog*>(dialog.data())->accept(); }
    void reject() { static_cast<QDialog*>(dialog.data())->reject(); }

    QTemporaryDir dir;
    QPointer<QFileDialog> dialog;
};

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data fills the rows for its
// namesake. Each test builds its own model and bar.
class BottomBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutATVTheRowOffersNoUpload();
    void theMoveGroupShowsTheMove_data();
    void theMoveGroupShowsTheMove();
    void theMoveGroupGoesWhenTheMoveEnds();
    void storageBadgesKeepTheirWidgets();
    void theHintBadgeShowsAnyHintThatIsNotEmpty_data();
    void theHintBadgeShowsAnyHintThatIsNotEmpty();
    void textsFromTheTVShowLiterally();
    void theSyncRowComesBeforeTheBanner();
    void theBannerGivesTheExpiryWhenKnown();
    void enterPairingCodeAsksForTheSheet();
    void cancelPairingTellsTheTV();
    void theUploadDialogQueuesTheChosenFiles();
    void aCancelledUploadDialogQueuesNothing();
    void screenshotWithATVAndAMove();
};

// Runs once, before the first model is built. The fixed style keeps sizes and pixels from
// depending on the desktop's own style.
void BottomBarTest::initTestCase() {
    useTemporarySettings();
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void BottomBarTest::withoutATVTheRowOffersNoUpload() {
    TestModel t;
    BottomBar bar(t.model);
    screenshot(bar, u"no_tv"_s);

    auto* upload = child<QPushButton>(bar, u"uploadButton"_s);
    QVERIFY(!upload->isEnabled());
    QCOMPARE(upload->text(), u"Upload to the TV"_s);
    QVERIFY(!upload->icon().isNull());
    QCOMPARE(labelText(bar, u"uploadTargetBadge"_s), u"Uploads: INTERNAL"_s);
    QCOMPARE(labelText(bar, u"statusLine"_s), u"Searching for TVs on local network..."_s);
    QVERIFY(storageBadgeTexts(bar).isEmpty());
    for (const QString& optional :
         {u"usbSetupHintBadge"_s, u"moveGroup"_s, u"syncRow"_s, u"pairingBanner"_s})
        QVERIFY2(!isShown(bar, optional), qPrintable(optional));
}

void BottomBarTest::theMoveGroupShowsTheMove_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<int>("barValue");

    // Infinite, NaN and negative speeds must come out as the same dashes as zero, not as a number.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In binary floating point 0.29 * 100 is 28.999999999999996, so plain truncation would show
    // 28%. The conversion has to allow for that error. The progress bar counts thousandths, hence
    // 290.
    QTest::newRow("a TV-reported 29 %")
        << u"Holiday.mkv"_s << 0.29 << 1500.0 << u"Moving Holiday.mkv"_s << u"29%"_s
        << u"1.5 kB/s"_s << 290;
    // Rounding to the nearest percent would show 100% here, before the move is done. An empty name
    // gives the general title.
    QTest::newRow("almost done, no name")
        << QString() << 0.999 << 0.0 << u"Moving file"_s << u"99%"_s << u"-- B/s"_s << 999;
    QTest::newRow("done, infinite speed")
        << u"a.mp4"_s << 1.0 << inf << u"Moving a.mp4"_s << u"100%"_s << u"-- B/s"_s << 1000;
    QTest::newRow("starting, no speed")
        << u"a.mp4"_s << 0.0 << nan << u"Moving a.mp4"_s << u"0%"_s << u"-- B/s"_s << 0;
    QTest::newRow("a name on two lines")
        << u"a\nb.mp4"_s << 0.5 << -3.0 << u"Moving a b.mp4"_s << u"50%"_s << u"-- B/s"_s << 500;
}

void BottomBarTest::theMoveGroupShowsTheMove() {
    QFETCH(QString, fileName);
    QFETCH(double, progress);
    QFETCH(double, speed);
    const DefaultLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TestModel t;
    BottomBar bar(t.model);

    ModelTestAccess::set(t.model->isMovingFile, true);
    ModelTestAccess::set(t.model->currentMoveFileName, fileName);
    ModelTestAccess::set(t.model->moveProgress, progress);
    ModelTestAccess::set(t.model->moveSpeedBytesPerSecond, speed);
    settle();

    QVERIFY(isShown(bar, u"moveGroup"_s));
    // QTEST compares with the column of that name in the current row, so the expected values need
    // no QFETCH.
    QTEST(labelText(bar, u"moveTitle"_s), "title");
    QTEST(labelText(bar, u"movePercent"_s), "percent");
    QTEST(labelText(bar, u"moveSpeed"_s), "speedText");
    auto* progressBar = child<QProgressBar>(bar, u"moveProgress"_s);
    QTEST(progressBar->value(), "barValue");
    QVERIFY(!progressBar->isTextVisible());
}

void BottomBarTest::theMoveGroupGoesWhenTheMoveEnds() {
    TestModel t;
    BottomBar bar(t.model);
    ModelTestAccess::set(t.model->isMovingFile, true);
    settle();
    QVERIFY(isShown(bar, u"moveGroup"_s));

    ModelTestAccess::set(t.model->isMovingFile, false);
    settle();
    QVERIFY(!isShown(bar, u"moveGroup"_s));
}

void BottomBarTest::storageBadgesKeepTheirWidgets() {
    const DefaultLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TestModel t;
    BottomBar bar(t.model);
    // The third figure is the free space, shown in decimal units: 1'500'000'000 bytes give 1.5 GB.
    ModelTestAccess::set(t.model->storage, std::optional(RemoteStorage{0, 0, 1'500'000'000}));
    ModelTestAccess::set(t.model->usbStorage,
                         std::optional(RemoteUsbStorage{u"d1"_s, u"Stick"_s, false, 0, 0, 3, 0}));
    settle();
    QCOMPARE(storageBadgeTexts(bar),
             (QStringList{u"Internal 1.5 GB free"_s, u"Stick 3 videos/0 bytes unplugged"_s}));
    auto* internal = child<StorageStatusBadge>(bar, u"storageBadge0"_s);

    // A poll with new figures changes the badges in place.
    ModelTestAccess::set(t.model->storage, std::optional(RemoteStorage{0, 0, 2'000'000'000}));
    // Without USB storage, storageBadge1 must no longer be found after the refresh. Hiding it
    // would not do, since storageBadgeTexts() would still list it.
    ModelTestAccess::set(t.model->usbStorage, std::optional<RemoteUsbStorage>());
    settle();
    QCOMPARE(storageBadgeTexts(bar), QStringList{u"Internal 2.0 GB free"_s});
    QCOMPARE(child<StorageStatusBadge>(bar, u"storageBadge0"_s), internal);
    QCOMPARE(internal->badge().background, TVTileBadge::kGreenFill);
}

void BottomBarTest::theHintBadgeShowsAnyHintThatIsNotEmpty_data() {
    QTest::addColumn<std::optional<QString>>("hint");
    QTest::addColumn<bool>("shown");

    // A missing hint and an empty one both hide the badge, while three blanks show it, so the text
    // must not be trimmed first.
    QTest::newRow("no hint") << std::optional<QString>() << false;
    QTest::newRow("empty") << std::optional(QString()) << false;
    QTest::newRow("blanks") << std::optional(u"   "_s) << true;
    QTest::newRow("a hint") << std::optional(u"Format the drive as exFAT"_s) << true;
}

void BottomBarTest::theHintBadgeShowsAnyHintThatIsNotEmpty() {
    QFETCH(std::optional<QString>, hint);
    QFETCH(bool, shown);
    TestModel t;
    BottomBar bar(t.model);
    ModelTestAccess::set(t.model->usbSetupHint, hint);
    settle();

    QCOMPARE(isShown(bar, u"usbSetupHintBadge"_s), shown);
    // The hint is nullopt in one of the hidden rows, so *hint must not be reached there.
    if (!shown)
        return;
    auto* badge = child<StorageStatusBadge>(bar, u"usbSetupHintBadge"_s);
    QCOMPARE(badge->text(), *hint);
    QCOMPARE(badge->badge(), TVTileBadge::amber(*hint));
}

// A QLabel guesses the text format by default and would render such tags. Its text() returns the
// markup unchanged either way, so the check that tells the difference is the one on textFormat().
void BottomBarTest::textsFromTheTVShowLiterally() {
    const QString markup = u"<b>USB</b> & <img src='file:///etc/x.png'>"_s;
    TestModel t;
    BottomBar bar(t.model);
    t.model->setStatusMessage(markup);
    ModelTestAccess::set(t.model->usbSetupHint, std::optional(markup));
    ModelTestAccess::set(t.model->preferredUploadTarget, markup);
    ModelTestAccess::set(t.model->isMovingFile, true);
    ModelTestAccess::set(t.model->currentMoveFileName, markup);
    settle();

    const QList<std::pair<QString, QString>> expected{
        {u"statusLine"_s, markup},
        {u"usbSetupHintBadge"_s, markup},
        {u"uploadTargetBadge"_s, u"Uploads: "_s + markup},
        {u"moveTitle"_s, u"Moving "_s + markup},
    };
    for (const auto& [name, text] : expected) {
        auto* label = child<QLabel>(bar, name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }
    QVERIFY(child<QLabel>(bar, u"statusLine"_s)->wordWrap());
}

void BottomBarTest::theSyncRowComesBeforeTheBanner() {
    TestModel t;
    BottomBar bar(t.model);
    ModelTestAccess::set(t.model->isLibraryLoadInProgress, true);
    ModelTestAccess::set(t.model->requiresControlPairing, true);
    const QImage image = screenshot(bar, u"pairing_banner"_s);

    QWidget* status = child<QWidget>(bar, u"statusLine"_s);
    QWidget* sync = child<QWidget>(bar, u"syncRow"_s);
    QWidget* banner = child<QWidget>(bar, u"pairingBanner"_s);
    QVERIFY(sync->isVisible());
    QVERIFY(banner->isVisible());
    // geometry() is in the parent's coordinates, so these comparisons mean something only while
    // the three rows share a parent.
    QVERIFY(status->geometry().bottom() < sync->geometry().top());
    QVERIFY(sync->geometry().bottom() < banner->geometry().top());
    // Without a known expiry the banner has its title line and the buttons only.
    QVERIFY(!isShown(bar, u"pairingValidUntil"_s));

    // The banner's padding shows its orange tint over the window's colour.
    const QPoint inPadding(banner->geometry().left() + 5, banner->geometry().center().y());
    // Image pixels are physical: with a device pixel ratio of 2 the point (20, 100) is read at
    // (40, 200).
    const QColor tint = image.pixelColor(inPadding * image.devicePixelRatio());
    const QColor window = bar.palette().color(QPalette::Window);
    // Compares the surplus of red over blue with that of the window colour, not with a fixed
    // colour. On a grey window the surplus is 0, so the tint needs more than 15.
    QVERIFY2(tint.red() - tint.blue() > window.red() - window.blue() + 15, qPrintable(tint.name()));

    ModelTestAccess::set(t.model->isLibraryLoadInProgress, false);
    ModelTestAccess::set(t.model->requiresControlPairing, false);
    settle();
    QVERIFY(!sync->isVisible());
    QVERIFY(!banner->isVisible());
}

void BottomBarTest::theBannerGivesTheExpiryWhenKnown() {
    TestModel t;
    BottomBar bar(t.model);
    ModelTestAccess::set(t.model->requiresControlPairing, true);
    ModelTestAccess::set(t.model->pairingCodeValidUntil,
                         std::optional(QDateTime::fromMSecsSinceEpoch(*t.nowMs + 300'000)));
    settle();

    QVERIFY(isShown(bar, u"pairingValidUntil"_s));
    // The time comes from the model's own text, which keeps time zone and format out of this test;
    // the bar adds the sentence around it.
    QCOMPARE(labelText(bar, u"pairingValidUntil"_s),
             u"This code is valid until "_s + *t.model->pairingCodeValidUntilText() + u"."_s);
}

void BottomBarTest::enterPairingCodeAsksForTheSheet() {
    TestModel t;
    BottomBar bar(t.model);
    ModelTestAccess::set(t.model->requiresControlPairing, true);
    settle();
    QSignalSpy asked(&bar, &BottomBar::enterPairingCodeRequested);

    QTest::mouseClick(child<QPushButton>(bar, u"enterPairingCodeButton"_s), Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
}

void BottomBarTest::cancelPairingTellsTheTV() {
    PairedTV f;
    f.tv.setRoute("POST", kCancelPath, FakeReply::empty(200));
    BottomBar bar(f.t.model);
    ModelTestAccess::set(f.t.model->requiresControlPairing, true);
    bar.show();
    settle();

    QTest::mouseClick(child<QPushButton>(bar, u"bannerCancelPairingButton"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(), u"Pairing canceled."_s, 60'000);
    QCOMPARE(f.tv.requestsTo(kCancelPath).size(), 1);
    // The message can reach the model before the bar has redrawn; this turn lets the banner go and
    // the status line follow.
    settle();
    QVERIFY(!isShown(bar, u"pairingBanner"_s));
    QCOMPARE(labelText(bar, u"statusLine"_s), u"Pairing canceled."_s);
}

void BottomBarTest::theUploadDialogQueuesTheChosenFiles() {
    PairedTV f;
    f.tv.setRoute("PUT", kUploadPath, [](const RecordedRequest& request) {
        return FakeReply::json(QJsonObject{{"ok", true}, {"fileName", request.queryValue("name")}});
    });
    f.tv.setRoute("PUT", u"/api/files/upload-preflight"_s,
                  FakeReply::json(QJsonObject{{"ok", true}}));
    f.tv.setRoute("PUT", u"/api/files/thumbnail"_s, FakeReply::json(QJsonObject{{"ok", true}}));
    f.tv.setRoute("GET", u"/api/files"_s,
                  FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
    BottomBar bar(f.t.model);
    ChosenFiles chosen(bar);
    bar.show();
    settle();

    auto* upload = child<QPushButton>(bar, u"uploadButton"_s);
    QVERIFY(upload->isEnabled());
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(chosen.dialog);
    QVERIFY(chosen.dialog->isVisible());
    QCOMPARE(chosen.dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(chosen.dialog->windowTitle(), u"Upload to the TV"_s);
    QCOMPARE(chosen.dialog->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(chosen.dialog->nameFilters(),
             (QStringList{u"Video files (*.avi *.flv *.m2ts *.m4v *.mkv *.mov *.mp4 *.ts *.webm "
                          u"*.wmv)"_s,
                          u"All files (*)"_s}));

    // b.mkv comes before a.mp4, so a queue sorted by name would fail the order check below. With
    // the PDF left out the summary must count 2, not 3.
    chosen.choose({u"b.mkv"_s, u"a.mp4"_s, u"notes.pdf"_s});
    chosen.accept();

    // Both videos reach the TV, in the order of the dialog; the PDF is left out.
    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(), u"Upload queue finished: 2 uploaded"_s,
                              60'000);
    QStringList uploaded;
    for (const RecordedRequest& request : f.tv.requestsTo(kUploadPath))
        uploaded.append(request.queryValue("name"));
    QCOMPARE(uploaded, (QStringList{u"b.mkv"_s, u"a.mp4"_s}));
    // The QPointer turns null on deletion, so merely closing the dialog would not pass.
    QTRY_VERIFY_WITH_TIMEOUT(!chosen.dialog, 60'000);
}

void BottomBarTest::aCancelledUploadDialogQueuesNothing() {
    PairedTV f;
    BottomBar bar(f.t.model);
    ChosenFiles chosen(bar);
    bar.show();
    // A marker: if cancelling set a message of its own, the comparison at the end would show it.
    f.t.model->setStatusMessage(u"before"_s);
    settle();

    QTest::mouseClick(child<QPushButton>(bar, u"uploadButton"_s), Qt::LeftButton);
    chosen.choose({u"a.mp4"_s});
    chosen.reject();
    // The dialog goes once the bar has had its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!chosen.dialog, 60'000);
    settle();

    QVERIFY(f.t.model->uploadListItems().isEmpty());
    QCOMPARE(f.t.model->statusMessage(), u"before"_s);
    QVERIFY(f.tv.requests().isEmpty());
}

// The model is filled before the bar is built, so the bar has to take up the present state and not
// just later changes. QRect::right() is x + width - 1: in a bar 960 wide with a padding of 14 the
// move group ends at 945.
void BottomBarTest::screenshotWithATVAndAMove() {
    const DefaultLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    FakeTV tv;
    QVERIFY(tv.listen());
    TestModel t;
    t.selectTV(tv);
    ModelTestAccess::set(t.model->storage, std::optional(RemoteStorage{0, 0, 41'200'000'000}));
    ModelTestAccess::set(t.model->usbStorage, std::optional(RemoteUsbStorage{
                                                  u"d1"_s, u"Stick"_s, true, 12'000'000'000}));
    ModelTestAccess::set(t.model->usbSetupHint, std::optional(u"Format the drive as exFAT"_s));
    ModelTestAccess::set(t.model->preferredUploadTarget, u"USB"_s);
    ModelTestAccess::set(t.model->isMovingFile, true);
    ModelTestAccess::set(t.model->currentMoveFileName, u"Holiday.mkv"_s);
    // 0.57 * 100 is 56.99999999999999 in binary floating point, yet the label must say 57%.
    ModelTestAccess::set(t.model->moveProgress, 0.57);
    ModelTestAccess::set(t.model->moveSpeedBytesPerSecond, 31'500'000.0);
    t.model->setStatusMessage(u"Moving Holiday.mkv to USB: 57%"_s);
    BottomBar bar(t.model);
    screenshot(bar, u"tv_move"_s);

    QVERIFY(child<QPushButton>(bar, u"uploadButton"_s)->isEnabled());
    QCOMPARE(labelText(bar, u"movePercent"_s), u"57%"_s);
    auto* progress = child<QProgressBar>(bar, u"moveProgress"_s);
    QCOMPARE(progress->width(), BottomBar::kMoveProgressWidth);
    // The move group stands at the trailing edge, inside the bar's padding.
    QCOMPARE(child<QWidget>(bar, u"moveGroup"_s)->geometry().right(), bar.width() - 14 - 1);
    QCOMPARE(storageBadgeTexts(bar).size(), 2);
}

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(BottomBarTest)
#include "test_bottom_bar.moc"
