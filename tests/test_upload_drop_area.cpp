/*
 * Drives a drop area for uploads with synthetic drag and drop events and checks what it accepts,
 * what its overlay shows, and what the model and a fake TV receive afterwards. Helpers build a
 * temporary folder of drop sources, wrap its URLs in mime data and send the events straight to the
 * widget. The tests then read the result from the event, from the overlay's labels, from the
 * model's status text or from the requests the fake TV recorded. A drop needs an accepted drag
 * enter before it, and the drop helper sends that itself. The screenshot test goes further and
 * measures the overlay's dashed border pixel by pixel.
 */
#include "faketv/FakeTV.h"
#include "support/NextTurn.h"
#include "support/RequestedNames.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/UploadDropArea.h"
#include "views/UploadDropOverlay.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The status text expected when a drop holds folders only, and equally when it holds only
// addresses that are not local files.
const QString kFolderRefusal = u"Drop one or more video files to upload"_s;

// A folder of things to drop: files with a little content, folders, a link to a
// folder; any other name is a file that has gone. A name with a scheme is taken
// as the address it is.
struct DropSources {
    DropSources() {
        for (const QString& name : {u"a.mp4"_s, u"b.mkv"_s, u"notes.pdf"_s}) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("0123456789");
        }
        QDir(dir.path()).mkdir(u"Season 1"_s);
        QDir(dir.path()).mkdir(u"Season 2"_s);
        QFile::link(dir.filePath(u"Season 1"_s), dir.filePath(u"Latest season"_s));
    }
    QUrl url(const QString& name) const {
        return name.contains(u"://"_s) ? QUrl(name) : QUrl::fromLocalFile(dir.filePath(name));
    }
    // Keeps the order of the names, which the tests on drop order and upload order rely on.
    QList<QUrl> urls(const QStringList& names) const {
        QList<QUrl> all;
        for (const QString& name : names)
            all.append(url(name));
        return all;
    }

    QTemporaryDir dir;
};

// The caller owns the data, and events only point to it. Written inline as an argument, the
// temporary lives until the full expression ends, which covers both events that drop() sends.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Sends the event as the platform does and tells whether the area took it.
bool deliver(UploadDropArea& area, QEvent& event) {
    // sendEvent runs the handlers before it returns, so the event can live on the stack and its
    // accepted flag is final on the next line. Drag and drop events start out ignored in Qt, so
    // true means that a handler accepted it.
    QApplication::sendEvent(&area, &event);
    return event.isAccepted();
}

// By default the source offers both copy and move. A test narrows the actions to see how the area
// treats a source that does not offer a copy.
bool dragEnter(UploadDropArea& area, const QMimeData& data,
               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    QDragEnterEvent event(area.rect().center(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    return deliver(area, event);
}

void dragLeave(UploadDropArea& area) {
    QDragLeaveEvent event;
    deliver(area, event);
}

// The answer the area gives the drag's source: whether it took the drop, and how.
struct DropAnswer {
    // The defaults describe a refusal: not accepted, and no action for the source to carry out.
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags the data over the area and drops it there, as the platform does.
DropAnswer drop(UploadDropArea& area, const QMimeData& data,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // QApplication passes a drop on only to the widget that accepted the drag enter before it.
    // Without this line the drop would never reach the area.
    dragEnter(area, data);
    QDropEvent event(QPointF(area.rect().center()), Qt::CopyAction | Qt::MoveAction, &data,
                     Qt::LeftButton, modifiers);
    const bool accepted = deliver(area, event);
    // Read after delivery, because the handler may replace the action that Qt had chosen from the
    // modifiers.
    return {accepted, event.dropAction()};
}

// Finds the overlay by object name among the area's descendants; the result is null if there is
// none.
UploadDropOverlay* overlayOf(UploadDropArea& area) {
    return area.findChild<UploadDropOverlay*>(u"uploadDropOverlay"_s);
}

QString overlayText(UploadDropArea& area, const QString& name) {
    // The overlay and a label with this name must both exist, since the results of the lookups are
    // used directly.
    return overlayOf(area)->findChild<QLabel*>(name)->text();
}

// The area as the window fills it: content in a layout, made after the overlay.
void fillWithContent(UploadDropArea& area) {
    // The list becomes a child of the area later than the overlay and would by default be stacked
    // above it, so a visible overlay has to be raised.
    auto* layout = new QVBoxLayout(&area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(&area);
    list->setObjectName(u"content"_s);
    for (const QString& name : {u"Holiday.mkv"_s, u"Concert.mp4"_s, u"Lecture.mkv"_s})
        list->addItem(name);
    layout->addWidget(list);
}

// Sums the differences of the three channels: 0 for equal colours, 765 between black and white.
// Alpha is ignored.
int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The runs of stroke (true) and of gap along one pixel row, with their lengths in
// pixels. A pixel is stroke when it is nearer the accent than halfway between the
// row's nearest and farthest. The first and the last run are left out: the ends
// of the row cut them.
QList<std::pair<bool, int>> strokeRuns(const QImage& image, const QColor& accent, int y, int fromX,
                                       int toX) {
    // One distance per pixel from fromX up to, but not including, toX. The range must not be
    // empty, because the smallest and largest values are dereferenced below.
    QList<int> distances;
    for (int x = fromX; x < toX; ++x)
        distances.append(colourDistance(image.pixelColor(x, y), accent));
    const auto [nearest, farthest] = std::minmax_element(distances.begin(), distances.end());
    // The threshold comes from the row itself, so it adapts to whatever the accent is blended
    // with. With distances from 20 to 220 it is 120: a pixel at 119 counts as stroke, one at 120
    // as gap.
    const int threshold = (*nearest + *farthest) / 2;

    QList<std::pair<bool, int>> runs;
    for (const int distance : distances) {
        const bool stroke = distance < threshold;
        // A new run starts at the first pixel and wherever the kind changes; otherwise the last
        // run grows. Gap, gap, stroke, stroke, stroke, gap gives runs of 2, 3 and 1, and only the
        // stroke of 3 is left after trimming.
        if (runs.isEmpty() || runs.last().first != stroke)
            runs.append({stroke, 0});
        ++runs.last().second;
    }
    // Both removals need a run to take, so the row must contain at least one change between stroke
    // and gap.
    runs.removeFirst();
    runs.removeLast();
    return runs;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of its matching _data slot. Each test builds its own objects, so no state passes from one row to
// the next.
class UploadDropAreaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theUploadQueueGetsLocalFilesThatAreNotFolders_data();
    void theUploadQueueGetsLocalFilesThatAreNotFolders();
    void aDragOfURLsShowsTheOverlayOverTheContent();
    void theOverlaySaysWhetherATVTakesTheFiles_data();
    void theOverlaySaysWhetherATVTakesTheFiles();
    void dragsThatCannotBeReadAreRefused_data();
    void dragsThatCannotBeReadAreRefused();
    void aDropWithNothingToUploadIsAnsweredAtOnce_data();
    void aDropWithNothingToUploadIsAnsweredAtOnce();
    void aDropIsTakenAsACopy();
    void theDroppedVideosReachTheTV();
    void screenshotsOfTheOverlay_data();
    void screenshotsOfTheOverlay();
};

void UploadDropAreaTest::initTestCase() {
    useTemporarySettings();
    // A fixed style keeps the widgets' look, and with it the pixel checks, independent of the
    // desktop's own style.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

// Folders, links to folders and remote addresses are dropped from the list. Missing or unsupported
// files stay in, so that the queue can report them instead of their vanishing silently.
void UploadDropAreaTest::theUploadQueueGetsLocalFilesThatAreNotFolders_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("folders only") << QStringList{u"Season 1"_s, u"Season 2"_s} << QStringList{};
    QTest::newRow("a link to a folder") << QStringList{u"Latest season"_s} << QStringList{};
    QTest::newRow("a folder and a video")
        << QStringList{u"Season 1"_s, u"a.mp4"_s} << QStringList{u"a.mp4"_s};
    QTest::newRow("a PDF, for the queue to refuse")
        << QStringList{u"notes.pdf"_s} << QStringList{u"notes.pdf"_s};
    QTest::newRow("files that vanished, for the queue to report")
        << QStringList{u"gone.mkv"_s, u"gone folder/"_s}
        << QStringList{u"gone.mkv"_s, u"gone folder/"_s};
    QTest::newRow("addresses that are not local files")
        << QStringList{u"https://example.com/a.mp4"_s, u"smb://nas/films/b.mkv"_s,
                       u"data://text/plain,x"_s}
        << QStringList{};
    QTest::newRow("the order of the drop")
        << QStringList{u"b.mkv"_s, u"Season 2"_s, u"https://example.com/c.mp4"_s, u"a.mp4"_s}
        << QStringList{u"b.mkv"_s, u"a.mp4"_s};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

void UploadDropAreaTest::theUploadQueueGetsLocalFilesThatAreNotFolders() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, kept);
    const DropSources sources;

    // Compares URLs in order, so a reordered result fails as well. The filter is static and needs
    // neither a widget nor a model.
    QCOMPARE(UploadDropArea::uploadableDroppedFiles(sources.urls(dropped)), sources.urls(kept));
}

void UploadDropAreaTest::aDragOfURLsShowsTheOverlayOverTheContent() {
    TestModel t;
    UploadDropArea area(t.model);
    fillWithContent(area);
    area.resize(640, 420);
    area.show();
    UploadDropOverlay* overlay = overlayOf(area);
    QVERIFY(overlay);
    // This attribute makes childAt() skip the overlay, which the pointer check further down
    // depends on.
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(area.acceptDrops());
    QVERIFY(!overlay->isVisible());

    const DropSources sources;
    const auto data = urlData(sources.urls({u"a.mp4"_s}));
    QVERIFY(dragEnter(area, *data));
    QVERIFY(area.isUploadDropTargeted());
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), area.rect());
    // Above the content that the layout added after it.
    QCOMPARE(area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last(), overlay);
    // The content below still gets the pointer.
    QVERIFY(
        area.findChild<QWidget*>(u"content"_s)->isAncestorOf(area.childAt(area.rect().center())));

    // Resized in the middle of the drag: the overlay must follow the area while it is showing, not
    // just take its size when the drag enters.
    area.resize(800, 500);
    QCOMPARE(overlay->geometry(), area.rect());

    dragLeave(area);
    QVERIFY(!area.isUploadDropTargeted());
    QVERIFY(!overlay->isVisible());

    // A drop ends the drag too.
    QVERIFY(dragEnter(area, *data));
    QVERIFY(overlay->isVisible());
    // drop() sends a second drag enter before the drop. The data holds just a folder, so this
    // covers a drop with nothing to upload: the highlight has to go in that case too.
    drop(area, *urlData(sources.urls({u"Season 1"_s})));
    QVERIFY(!area.isUploadDropTargeted());
    QVERIFY(!overlay->isVisible());
}

void UploadDropAreaTest::theOverlaySaysWhetherATVTakesTheFiles_data() {
    QTest::addColumn<bool>("withTV");
    QTest::addColumn<QString>("detail");

    QTest::newRow("a TV") << true << u"Files will be added to the upload queue"_s;
    QTest::newRow("no TV") << false << u"Select a TV first"_s;
}

void UploadDropAreaTest::theOverlaySaysWhetherATVTakesTheFiles() {
    QFETCH(bool, withTV);
    FakeTV tv;
    QVERIFY(tv.listen());
    TestModel t;
    UploadDropArea area(t.model);
    area.resize(640, 420);
    area.show();
    const DropSources sources;
    const auto data = urlData(sources.urls({u"a.mp4"_s}));
    QVERIFY(dragEnter(area, *data));
    // Chosen while the files are over the area: the text follows.
    if (withTV)
        t.selectTV(tv);
    // Lets the event loop turn once, so that text updated in response to the selection is in place
    // before it is read.
    waitForNextTurn();

    QCOMPARE(overlayText(area, u"uploadDropTitle"_s), u"Drop video files to upload"_s);
    QTEST(overlayText(area, u"uploadDropDetail"_s), "detail");
    QVERIFY(!overlayOf(area)->findChild<QLabel*>(u"uploadDropSymbol"_s)->pixmap().isNull());
    dragLeave(area);
}

void UploadDropAreaTest::dragsThatCannotBeReadAreRefused_data() {
    QTest::addColumn<bool>("withURLs");
    QTest::addColumn<int>("actions");

    QTest::newRow("text, no addresses") << false << int(Qt::CopyAction | Qt::MoveAction);
    // Taking it would have its source delete the files.
    QTest::newRow("files that may only be moved") << true << int(Qt::MoveAction);
}

// A refused drag must leave no trace: the event is not accepted, the area is not targeted and the
// overlay stays hidden.
void UploadDropAreaTest::dragsThatCannotBeReadAreRefused() {
    QFETCH(bool, withURLs);
    QFETCH(int, actions);
    TestModel t;
    UploadDropArea area(t.model);
    area.show();
    const DropSources sources;
    QMimeData data;
    if (withURLs)
        data.setUrls(sources.urls({u"a.mp4"_s}));
    else
        data.setText(u"a.mp4"_s);

    QVERIFY(!dragEnter(area, data, Qt::DropActions(actions)));
    QVERIFY(!area.isUploadDropTargeted());
    QVERIFY(!overlayOf(area)->isVisible());
    dragLeave(area);
}

// The accepted flag and the status text are separate answers. A PDF passes the area's filter and
// is accepted as a drop, yet the model's message still says that nothing usable was chosen.
void UploadDropAreaTest::aDropWithNothingToUploadIsAnsweredAtOnce_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("status");

    QTest::newRow("folders only") << QStringList{u"Season 1"_s, u"Season 2"_s} << false
                                  << kFolderRefusal;
    QTest::newRow("no file addresses")
        << QStringList{u"https://example.com/a.mp4"_s} << false << kFolderRefusal;
    // Taken by the area, refused by the model.
    QTest::newRow("a PDF") << QStringList{u"notes.pdf"_s} << true
                           << u"No supported video/subtitle files selected"_s;
}

void UploadDropAreaTest::aDropWithNothingToUploadIsAnsweredAtOnce() {
    QFETCH(QStringList, dropped);
    FakeTV tv;
    QVERIFY(tv.listen());
    TestModel t;
    t.selectTV(tv);
    UploadDropArea area(t.model);
    area.show();
    const DropSources sources;

    QTEST(drop(area, *urlData(sources.urls(dropped))).accepted, "accepted");
    // Read before the event loop turns again, so the message has to be set during the drop itself.
    QTEST(t.model->statusMessage(), "status");
    // Gives any deferred work a turn to run first; otherwise an empty list and no requests would
    // prove little. A TV is selected, so a missing target is not what keeps it quiet.
    waitForNextTurn();
    QVERIFY(t.model->uploadListItems().isEmpty());
    QVERIFY(tv.requests().isEmpty());
}

void UploadDropAreaTest::aDropIsTakenAsACopy() {
    TestModel t;
    UploadDropArea area(t.model);
    area.show();
    const DropSources sources;

    // Shift asks for a move; the files stay where they are all the same.
    const DropAnswer answer = drop(area, *urlData(sources.urls({u"a.mp4"_s})), Qt::ShiftModifier);
    QVERIFY(answer.accepted);
    QCOMPARE(answer.action, Qt::CopyAction);
}

void UploadDropAreaTest::theDroppedVideosReachTheTV() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", u"/api/mac/auth/status"_s,
                FakeReply::json(QJsonObject{{"authorized", true}}));
    tv.setRoute("PUT", u"/api/files/upload-preflight"_s,
                FakeReply::json(QJsonObject{{"ok", true}}));
    tv.setRoute("PUT", u"/api/files/thumbnail"_s, FakeReply::json(QJsonObject{{"ok", true}}));
    // Echoes the name from the request's query, so a single route answers for every uploaded file.
    tv.setRoute("PUT", u"/api/files/upload"_s, [](const RecordedRequest& request) {
        return FakeReply::json(QJsonObject{{"ok", true}, {"fileName", request.queryValue("name")}});
    });
    tv.setRoute("GET", u"/api/files"_s,
                FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
    TestModel t;
    t.selectTV(tv);
    UploadDropArea area(t.model);
    area.show();
    const DropSources sources;

    // Mixes a folder, a missing file and two videos, with b.mkv ahead of a.mp4 so that drop order
    // differs from alphabetical order.
    const DropAnswer answer =
        drop(area, *urlData(sources.urls({u"Season 1"_s, u"b.mkv"_s, u"gone.mkv"_s, u"a.mp4"_s})));
    QVERIFY(answer.accepted);

    // The folder is left out; the file that went is announced, then fails here.
    QTRY_COMPARE_WITH_TIMEOUT(t.model->statusMessage(),
                              u"Upload queue finished: 2 uploaded, 1 failed"_s, 60'000);
    // Compared unsorted: uploads must arrive in the order of the drop, and gone.mkv must never get
    // this far.
    QCOMPARE(requestedNames(tv, u"/api/files/upload"_s), (QStringList{u"b.mkv"_s, u"a.mp4"_s}));
    QStringList announced = requestedNames(tv, u"/api/files/upload-preflight"_s);
    // Sorting leaves the order of the announcements open, so just the set of names is checked.
    announced.sort();
    QCOMPARE(announced, (QStringList{u"a.mp4"_s, u"b.mkv"_s, u"gone.mkv"_s}));
}

void UploadDropAreaTest::screenshotsOfTheOverlay_data() {
    QTest::addColumn<bool>("withTV");
    QTest::newRow("tv") << true;
    QTest::newRow("no_tv") << false;
}

void UploadDropAreaTest::screenshotsOfTheOverlay() {
    QFETCH(bool, withTV);
    FakeTV tv;
    QVERIFY(tv.listen());
    TestModel t;
    if (withTV)
        t.selectTV(tv);
    UploadDropArea area(t.model);
    fillWithContent(area);
    area.resize(720, 440);
    area.show();
    waitForNextTurn();
    // The reference picture, taken at the same size and with the same content before the drag, so
    // that differences from the later grab come from the overlay.
    const QImage before = area.grab().toImage();

    const DropSources sources;
    const auto data = urlData(sources.urls({u"a.mp4"_s}));
    QVERIFY(dragEnter(area, *data));
    const QImage image = area.grab().toImage();
    dragLeave(area);
    saveScreenshot(image, u"upload_drop_overlay_"_s + QString::fromLatin1(QTest::currentDataTag()));
    // At a ratio of 1 an image pixel equals a widget unit, so the overlay's constants can serve as
    // pixel positions below.
    QCOMPARE(image.devicePixelRatio(), 1.0);

    // The padding outside the panel is left as it was; inside, the accent tints it.
    const QPoint inPadding(6, image.height() / 2);
    QCOMPARE(image.pixelColor(inPadding), before.pixelColor(inPadding));
    // In the 720 by 440 grab this is the point (40, 400), near the panel's lower left.
    const QPoint inPanel(40, image.height() - 40);
    const QColor accent = overlayOf(area)->palette().color(QPalette::Highlight);
    const QColor under = before.pixelColor(inPanel);
    const QColor tinted = image.pixelColor(inPanel);
    QVERIFY2(tinted != under, qPrintable(tinted.name()));
    // Compares the blue channel alone: the tint must bring it closer to the accent than the
    // content was, without fixing an exact blend.
    QVERIFY2(std::abs(tinted.blue() - accent.blue()) < std::abs(under.blue() - accent.blue()),
             qPrintable(tinted.name()));

    // The top border, 3 wide from the panel's edge inwards, dashed 10 on and 8 off.
    const int edge = UploadDropOverlay::kOuterPadding;
    // Starts past the rounded corner, with 2 pixels to spare, so that the scanned row crosses only
    // the straight part of the border. The right end mirrors it.
    const int straightFrom = edge + int(UploadDropOverlay::kCornerRadius) + 2;
    const int straightTo = image.width() - straightFrom;
    // Row edge + 1 is the middle of the three rows the border covers, away from its blended outer
    // and inner sides.
    const QList<std::pair<bool, int>> runs =
        strokeRuns(image, accent, edge + 1, straightFrom, straightTo);
    // Guards the loop below, which would pass on an empty list. One dash and one gap take 18
    // pixels, so 40 runs span about 360 of the 720.
    QVERIFY2(runs.size() >= 40, qPrintable(QString::number(runs.size())));
    for (const auto& [stroke, length] : runs) {
        const int expected = stroke ? 10 : 8;
        // One pixel of leeway covers dashes that begin or end between pixels: 9 to 11 passes for a
        // stroke, 7 to 9 for a gap.
        QVERIFY2(std::abs(length - expected) <= 1,
                 qPrintable(u"%1 run of %2"_s.arg(stroke ? u"stroke"_s : u"gap"_s).arg(length)));
    }
    // The stroke lies inside the panel: the row above the edge is untouched.
    QCOMPARE(image.pixelColor(image.width() / 2, edge - 1),
             before.pixelColor(image.width() / 2, edge - 1));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(UploadDropAreaTest)
#include "test_upload_drop_area.moc"
