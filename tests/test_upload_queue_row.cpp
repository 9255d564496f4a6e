/*
 * Feeds list items to an upload row widget and compares what its child widgets, looked up by name,
 * then show. init() builds a new window with one row ahead of a test run and cleanup() destroys it
 * afterwards, so no row state passes from one run to the next. Tests set items through show(),
 * which also delivers posted events, so that texts and layout have settled before they are read.
 * The tests cover the two forms of the row, the cancel signal, elision, a constant height and
 * needless repaints.
 */
#include "support/DefaultLocaleScope.h"
#include "support/NamedPart.h"
#include "support/RepaintCounter.h"
#include "support/Screenshots.h"
#include "views/Icons.h"
#include "views/UploadQueueRow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The fixed id makes items from separate calls describe the same upload, so a change between them
// is a change of state and not of item.
UploadListItem queued(const QString& fileName = u"Holiday.mkv"_s) {
    UploadListItem item;
    item.id = QUuid::fromString(u"{5f0c2b9e-4a55-4d39-9e61-0a7c8f2d1b34}"_s);
    item.fileName = fileName;
    item.state = UploadListItemState::queued;
    return item;
}

// Progress is a fraction from 0 to 1; id and name are those of queued().
UploadListItem uploading(double progress, double speed) {
    UploadListItem item = queued();
    item.state = UploadListItemState::uploading;
    item.progress = progress;
    item.speedBytesPerSecond = speed;
    return item;
}

} // namespace

class UploadQueueRowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void queuedAndUploadingForms_data();
    void queuedAndUploadingForms();
    void buttonReportsTheCancel_data();
    void buttonReportsTheCancel();
    void longNameIsElidedInTheMiddle();
    void heightIsTheSameForEveryItem();
    void sameItemRepaintsNothing();
    void screenshots();

private:
    template <typename Widget = QWidget> Widget* part(const QString& name) const {
        return namedPart<Widget>(row_, name);
    }
    void show(const UploadListItem& item);

    // The byte counts of these tests are written in US English.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::unique_ptr<QWidget> window_;
    // Owned by window_ through the parent that the layout gives it, so it is valid just between
    // init() and cleanup().
    UploadQueueRow* row_ = nullptr;
};

// One style for all runs keeps font metrics and button sizes from following the desktop's native
// style.
void UploadQueueRowTest::initTestCase() {
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void UploadQueueRowTest::init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    row_ = new UploadQueueRow;
    layout->addWidget(row_);
    // The stretch takes the spare height, so the row is not pulled out to fill the window.
    layout->addStretch(1);
    window_->resize(800, 120);
    window_->show();
    // The isVisible() checks and the paint counts need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void UploadQueueRowTest::cleanup() {
    // Deletes the row as well, hence the reset of row_ after it.
    window_.reset();
    row_ = nullptr;
}

void UploadQueueRowTest::show(const UploadListItem& item) {
    row_->setItem(item);
    deliverPostedEvents();
}

void UploadQueueRowTest::queuedAndUploadingForms_data() {
    QTest::addColumn<UploadListItem>("item");
    QTest::addColumn<icons::Symbol>("symbol");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("percent"); // empty: not shown
    QTest::addColumn<QString>("speed");   // empty: not shown
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("button");

    // Progress and speed left on a queued item must not show: the bar stays at 0 and both labels
    // stay hidden.
    UploadListItem queuedWithProgress = queued();
    queuedWithProgress.progress = 0.4;
    queuedWithProgress.speedBytesPerSecond = 1500;
    QTest::newRow("queued") << queuedWithProgress << icons::Symbol::Clock << u"Queued"_s
                            << QString() << QString() << 0 << u"Remove"_s;
    // The percentage is cut, not rounded: 0.257 reads 25%, while the finer bar stands at 257. A
    // speed of 0 reads as dashes.
    QTest::newRow("uploading, no speed yet")
        << uploading(0.257, 0) << icons::Symbol::ArrowUpCircleFill << u"Uploading"_s << u"25%"_s
        << u"-- B/s"_s << 257 << u"Cancel"_s;
    // In floating point 0.29 * 100 is just under 29, so plain truncation would show 28%. The speed
    // is rounded: 1499.5 becomes 1.5 kB/s, in units of 1000.
    QTest::newRow("uploading, 0.29 at 1.5 kB/s")
        << uploading(0.29, 1499.5) << icons::Symbol::ArrowUpCircleFill << u"Uploading"_s << u"29%"_s
        << u"1.5 kB/s"_s << 290 << u"Cancel"_s;
    QTest::newRow("uploading, done")
        << uploading(1.0, 2e6) << icons::Symbol::ArrowUpCircleFill << u"Uploading"_s << u"100%"_s
        << u"2.0 MB/s"_s << UploadQueueRow::kProgressSteps << u"Cancel"_s;
}

void UploadQueueRowTest::queuedAndUploadingForms() {
    QFETCH(UploadListItem, item);
    QFETCH(icons::Symbol, symbol);
    QFETCH(QString, state);
    QFETCH(QString, percent);
    QFETCH(QString, speed);
    QFETCH(int, bar);
    QFETCH(QString, button);
    // From the other form, so that each change of form shows.
    show(item.state == UploadListItemState::queued ? uploading(0.9, 100) : queued());
    show(item);
    QCOMPARE(part(u"uploadStateSymbol"_s)->property("symbol").value<icons::Symbol>(), symbol);
    QCOMPARE(part<QLabel>(u"uploadStateText"_s)->text(), state);
    auto* percentLabel = part<QLabel>(u"uploadPercent"_s);
    auto* speedLabel = part<QLabel>(u"uploadSpeed"_s);
    QCOMPARE(percentLabel->isVisible(), !percent.isEmpty());
    QCOMPARE(speedLabel->isVisible(), !speed.isEmpty());
    // The rows of the table give both texts or neither, so one check serves for both labels.
    if (!percent.isEmpty()) {
        QCOMPARE(percentLabel->text(), percent);
        QCOMPARE(speedLabel->text(), speed);
    }
    auto* progress = part<QProgressBar>(u"uploadProgress"_s);
    QCOMPARE(progress->value(), bar);
    // An empty bar, never a busy one.
    QCOMPARE(progress->maximum(), UploadQueueRow::kProgressSteps);
    QVERIFY(progress->width() <= UploadQueueRow::kMaximumBarWidth);
    QCOMPARE(part<QPushButton>(u"cancelUploadButton"_s)->text(), button);
}

void UploadQueueRowTest::buttonReportsTheCancel_data() {
    QTest::addColumn<UploadListItem>("item");
    QTest::newRow("queued") << queued();
    QTest::newRow("uploading") << uploading(0.5, 1000);
}

void UploadQueueRowTest::buttonReportsTheCancel() {
    QFETCH(UploadListItem, item);
    show(item);
    // Attached before the click, since a spy records just what is emitted after it exists. A count
    // of 1 also catches a signal connected twice.
    QSignalSpy cancels(row_, &UploadQueueRow::cancelRequested);
    QTest::mouseClick(part(u"cancelUploadButton"_s), Qt::LeftButton);
    QCOMPARE(cancels.count(), 1);
}

void UploadQueueRowTest::longNameIsElidedInTheMiddle() {
    // About 1400 characters, too long for the row at 800 pixels.
    const QString name = u"Start of the name "_s + u"middle "_s.repeated(200) + u"end.mkv"_s;
    show(queued(name));
    auto* label = part<QLabel>(u"uploadFileName"_s);
    const QString narrow = label->text();
    QVERIFY2(narrow.startsWith(u"Start"_s) && narrow.endsWith(u"end.mkv"_s), qPrintable(narrow));
    QVERIFY(narrow.contains(u'…'));
    QCOMPARE(label->toolTip(), name);
    // One line of text high: the long name is shortened and not wrapped.
    QCOMPARE(label->height(), label->fontMetrics().height());

    // A wider row shows more of the name, a wide enough one all of it.
    window_->resize(1600, 120);
    deliverPostedEvents();
    QVERIFY(label->text().size() > narrow.size());
    // text() returns the raw string under either format, so textFormat() is compared too: as rich
    // text the tags would be swallowed on screen.
    show(queued(u"Short & <i>plain</i>.mkv"_s));
    QCOMPARE(label->text(), u"Short & <i>plain</i>.mkv"_s);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void UploadQueueRowTest::heightIsTheSameForEveryItem() {
    show(queued());
    const int height = row_->sizeHint().height();
    for (const UploadListItem& item :
         {uploading(0.5, 1e6), queued(u"x\ny.mkv"_s), queued(u"long "_s.repeated(500))}) {
        show(item);
        QCOMPARE(row_->sizeHint().height(), height);
    }
    // Neither shown nor given an item, and still the same height as a filled row.
    UploadQueueRow unshown;
    QCOMPARE(unshown.sizeHint().height(), height);
}

void UploadQueueRowTest::sameItemRepaintsNothing() {
    const UploadListItem item = uploading(0.4, 2000);
    show(item);
    {
        RepaintCounter counter(row_);
        // A copy, so the row has to notice equal values and not the same object.
        row_->setItem(UploadListItem(item));
        deliverPostedEvents();
        QCOMPARE(counter.paints(), 0);
        QCOMPARE(counter.layoutRequests(), 0);
    }
    // The counterpart: a real change does paint, which shows that the zeros above mean something.
    // The first counter is gone by now.
    RepaintCounter counter(row_);
    show(uploading(0.5, 2000));
    QVERIFY(counter.paints() > 0);
}

// Passes when both images could be saved; their content is not compared.
void UploadQueueRowTest::screenshots() {
    show(queued(u"Summer holiday 2023 - the whole trip in one very long file name.mkv"_s));
    QVERIFY(saveScreenshot(row_->grab().toImage(), u"upload_queue_row_queued"_s));
    UploadListItem item = uploading(0.257, 3'400'000);
    item.fileName = u"Summer holiday 2023 - the whole trip in one very long file name.mkv"_s;
    show(item);
    QVERIFY(saveScreenshot(row_->grab().toImage(), u"upload_queue_row_uploading"_s));
}

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(UploadQueueRowTest)
#include "test_upload_queue_row.moc"
