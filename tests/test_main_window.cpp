/*
 * Drives the real main window against a fake TV and checks both what the user would see and what
 * the TV was asked. Each test builds its own fixture, whose fake TV answers the file listing and
 * the pairing status, then shows the window and, where needed, selects that TV through the model.
 * Replies arrive through the event loop, so effects are waited for, not read at once. The pause
 * handed to the window sets how soon it polls again: tests that need a change on the TV noticed
 * pass 1 ms.
 */
#include "app/MainWindow.h"
#include "faketv/FakeTV.h"
#include "support/Screenshots.h"
#include "support/ShownRows.h"
#include "support/TestModel.h"
#include "views/FileGroupRow.h"
#include "views/PairingSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kFiles = u"/api/files"_s;
const QString kPairingStatus = u"/api/mac/auth/status"_s;
// An upper bound, not a delay: the wait ends as soon as its condition holds, so a large value
// costs time just in a failing test.
constexpr int kWaitMs = 30000;
const QSize kScreenshotSize(1200, 760);

struct WindowFixture {
    // With the default pause of an hour a test sees the first polling round and no second one,
    // which makes request counts exact.
    explicit WindowFixture(std::chrono::milliseconds pause = 1h) {
        QVERIFY(tv.listen());
        tv.setRoute("GET", kFiles,
                    FakeReply::json(QJsonObject{
                        {"files", QJsonArray{}},
                        {"videos", QJsonArray{}},
                        {"internalStorage", QJsonObject{{"usedBytes", 1},
                                                        {"totalBytes", qint64(64'000'000'000)},
                                                        {"freeBytes", qint64(12'500'000'000)}}}}));
        setAuthorized(true);
        // Built after both routes are set, so the first request already finds its answer. It stays
        // hidden here, because some tests watch what the first show does.
        window = std::make_unique<MainWindow>(t.model, pause);
        window->resize(kScreenshotSize);
    }
    // Replaces the earlier answer, so a test can change the pairing state while the window runs;
    // the next poll sees it.
    void setAuthorized(bool authorized) {
        tv.setRoute(
            "GET", kPairingStatus,
            FakeReply::json(QJsonObject{{"authorized", authorized}, {"expiresInSec", 300}}));
    }
    // Shows the window and lets discovery find the TV, as a TV announcing itself does.
    void showAndSelectTV() {
        window->show();
        TVEndpoint endpoint;
        endpoint.name = u"Living Room"_s;
        endpoint.host = tv.baseUrl().host();
        endpoint.port = tv.baseUrl().port();
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint);
        t.model->selectDevice(endpoint);
    }
    // Runs the event loop while it waits and returns false on timeout, so callers put it in
    // QVERIFY.
    bool waitUntil(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kWaitMs);
    }
    PairingSheet* sheet() const { return window->findChild<PairingSheet*>(); }
    // The sheet may not exist yet, so a null result counts as not shown.
    bool sheetShown() const { return sheet() && sheet()->isVisible(); }
    void saveScreenshot(QWidget* widget, const QString& name) const {
        // Layouts settle in posted events.
        QCoreApplication::processEvents();
        // The leading :: picks the free function; without it the member of the same name would
        // hide it.
        QVERIFY(::saveScreenshot(widget->grab().toImage(), u"main_window_"_s + name));
    }

    // Members are destroyed in reverse order: the window goes first, then the model it uses, then
    // the TV that the model talks to.
    FakeTV tv;
    TestModel t;
    std::unique_ptr<MainWindow> window;
};

// Hidden widgets are included, since findChildren does not look at visibility. A text is therefore
// checked even while it is not on screen.
QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip() << button->accessibleName();
    for (const QLineEdit* field : root.findChildren<QLineEdit*>())
        texts << field->placeholderText();
    return texts;
}

QStringList shownRowTitles(const QWidget& root) {
    QStringList titles;
    for (const FileGroupRow* row : shownGroupRows(root))
        titles << row->inputs().group.title;
    return titles;
}

// The size fits a 32-bit int, so it needs no qint64 cast, unlike the larger storage sizes in the
// fixture.
QJsonObject videoFile(const QString& name) {
    return {{"name", name}, {"kind", "VIDEO"}, {"sizeBytes", 1'500'000'000}};
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first init(), so the settings are redirected before they
    // are cleared. The fixed style keeps the look independent of the desktop's own.
    void initTestCase() {
        useTemporarySettings();
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    }
    void init() { clearSettings(); }

    void theFrameHasItsTitleSizesAndSearchPrompt() {
        WindowFixture f;
        f.window->show();
        QCOMPARE(f.window->windowTitle(), u"Yoxa Vodadereda"_s);
        const auto* splitter = f.window->findChild<QSplitter*>(u"mainSplitter"_s);
        QVERIFY(splitter);
        QCOMPARE(splitter->minimumSize(), QSize(1040, 700));
        const QWidget* sidebar = f.window->findChild<QWidget*>(u"sidebarColumn"_s);
        // Widths are read after show(), once the layout has given the columns their real sizes.
        QVERIFY(sidebar->width() >= 260 && sidebar->width() <= 360);
        const auto* search = f.window->findChild<QLineEdit*>(u"searchField"_s);
        QCOMPARE(search->placeholderText(), u"Search files on this TV"_s);
        f.saveScreenshot(f.window.get(), u"no_tv"_s);
    }

    // Restoring and showing again send the window further show events; the browse call must still
    // be counted once.
    void discoveryStartsOnceWhateverTheWindowIsShownAgain() {
        WindowFixture f;
        f.window->show();
        f.window->showMinimized();
        f.window->showNormal();
        f.window->hide();
        f.window->show();
        QCOMPARE(f.t.browser->calls.count(u"browse _dwex._tcp local"_s), 1);
    }

    void aSwitchOfTVClearsTheSearchAndPollsTheNewTV() {
        WindowFixture f;
        f.showAndSelectTV();
        // Waits until the first TV has been polled, so that the switch below happens to a window
        // already at work.
        QVERIFY(f.waitUntil([&] { return f.tv.requestsTo(kPairingStatus).size() == 1; }));
        auto* search = f.window->findChild<QLineEdit*>(u"searchField"_s);
        QTest::keyClicks(search, u"trip"_s);

        // Choosing the selected TV again keeps the search.
        f.t.switchTo(f.tv);
        // Lets pending events run, so a clearing that was merely queued would show up in the next
        // check.
        QTest::qWait(0);
        QCOMPARE(search->text(), u"trip"_s);

        FakeTV other;
        QVERIFY(other.listen());
        f.t.switchTo(other, u"Bedroom"_s);
        QVERIFY(f.waitUntil([&] { return search->text().isEmpty(); }));
        // The second TV has no routes set; it is enough that it records the request.
        QVERIFY(f.waitUntil([&] { return !other.requestsTo(kFiles).isEmpty(); }));
    }

    void theSheetFollowsTheTVsDemandForPairing() {
        // The short pause matters at the end, where the window must notice by itself that the TV
        // now accepts it.
        WindowFixture f(1ms);
        f.setAuthorized(false);
        f.showAndSelectTV();
        QVERIFY(f.waitUntil([&] { return f.sheetShown(); }));
        f.saveScreenshot(f.sheet(), u"pairing_sheet"_s);

        // Escape leaves the demand; the banner opens the sheet again.
        QTest::keyClick(f.sheet(), Qt::Key_Escape);
        QVERIFY(!f.sheetShown());
        QVERIFY(f.t.model->requiresControlPairing());
        f.saveScreenshot(f.window.get(), u"pairing_banner"_s);
        auto* enter = f.window->findChild<QAbstractButton*>(u"enterPairingCodeButton"_s);
        QVERIFY(enter && enter->isVisible());
        QTest::mouseClick(enter, Qt::LeftButton);
        QVERIFY(f.sheetShown());

        // Paired by other means: the sheet closes by itself.
        f.setAuthorized(true);
        QVERIFY(f.waitUntil([&] { return !f.sheetShown(); }));
    }

    void aClosedWindowAsksNothingMore() {
        WindowFixture f(1ms);
        f.showAndSelectTV();
        // Two requests prove that polling repeats; without that, silence after closing would prove
        // nothing.
        QVERIFY(f.waitUntil([&] { return f.tv.requestsTo(kPairingStatus).size() >= 2; }));
        f.saveScreenshot(f.window.get(), u"selected_tv"_s);
        f.window->close();
        // A request already on its way may still arrive; after that, a run still
        // polling would ask many times over.
        QTest::qWait(300);
        // Counts requests to all paths, so a listing asked for after closing would fail the test
        // too.
        const qsizetype asked = f.tv.requests().size();
        QTest::qWait(300);
        QCOMPARE(f.tv.requests().size(), asked);
    }

    void theLibraryShowsAndTheSearchFiltersIt() {
        WindowFixture f;
        // Replaces the fixture's empty listing before a TV is selected, so the first load already
        // brings both videos.
        f.tv.setRoute(
            "GET", kFiles,
            FakeReply::json(QJsonObject{
                {"files", QJsonArray{videoFile(u"Beach.mkv"_s), videoFile(u"Mountains.mkv"_s)}},
                {"videos", QJsonArray{}}}));
        f.showAndSelectTV();
        QVERIFY(f.waitUntil([&] { return shownRowTitles(*f.window).size() == 2; }));
        QCOMPARE(shownRowTitles(*f.window), (QStringList{u"Beach.mkv"_s, u"Mountains.mkv"_s}));
        f.saveScreenshot(f.window.get(), u"library"_s);

        auto* search = f.window->findChild<QLineEdit*>(u"searchField"_s);
        // Typed in capitals to show that the filter ignores case: "MOUNT" keeps "Mountains.mkv"
        // and drops "Beach.mkv".
        QTest::keyClicks(search, u"MOUNT"_s);
        QVERIFY(f.waitUntil([&] { return shownRowTitles(*f.window).size() == 1; }));
        QCOMPARE(shownRowTitles(*f.window), QStringList{u"Mountains.mkv"_s});
    }

    // The sheet must be up first, so that its texts exist and are checked as well. The match is
    // case-sensitive: "machine" would pass, "Mac" would not.
    void noTextNamesAnotherDesktop() {
        WindowFixture f(1ms);
        f.setAuthorized(false);
        f.showAndSelectTV();
        QVERIFY(f.waitUntil([&] { return f.sheetShown(); }));
        const QStringList texts = visibleTexts(*f.window) + visibleTexts(*f.sheet());
        for (const QString& text : texts)
            QVERIFY2(!text.contains(u"Mac"_s), qPrintable(text));
    }
};

// Widgets need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
