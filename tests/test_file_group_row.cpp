/*
 * Drives a file group row the way a user and the polling code do. Builder functions make the
 * inputs for one state, show() hands them to the row and settles its layout, and the tests then
 * look up parts by object name, send mouse and key events, and count the signals that come back.
 * init() builds a fresh window for each test function and each data row, so hover, focus and an
 * open menu never carry over. The tests that feed several inputs in a row check what the row keeps
 * and what it drops between updates.
 */
#include "support/DefaultLocaleScope.h"
#include "support/NamedPart.h"
#include "support/RepaintCounter.h"
#include "support/Screenshots.h"
#include "views/FileGroupRow.h"
#include "views/Icons.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The default size of 1.5 GB stands for a video; the shared builders pass 40'000 bytes for
// subtitles. Tests that look at names and kinds alone leave the default.
RemoteFile file(const QString& name, const QString& kind, qint64 size = 1'500'000'000) {
    RemoteFile remote;
    remote.name = name;
    remote.kind = kind;
    remote.sizeBytes = size;
    return remote;
}

// The idle baseline that most other builders start from and then change by a flag or two. The id
// decides whether the row treats new inputs as the same group, so a test that switches groups
// passes a different one.
FileGroupRowInputs videoInputs(const QString& id = u"movie"_s) {
    FileGroupRowInputs inputs;
    inputs.group.id = id;
    inputs.group.title = u"Movie"_s;
    inputs.group.video = file(u"Movie.mkv"_s, u"VIDEO"_s);
    inputs.group.subtitles = {file(u"Movie.en.srt"_s, u"SUBTITLE"_s, 40'000)};
    inputs.storageLocation = u"INTERNAL"_s;
    inputs.canMoveToUsb = true;
    return inputs;
}

// A group without a video. The storage location and the move flag stay at their defaults, and the
// row is expected to leave out the badge, the move and subtitle buttons and the play line.
FileGroupRowInputs loneSubtitleInputs() {
    FileGroupRowInputs inputs;
    inputs.group.id = u"lone"_s;
    inputs.group.title = u"Lone.srt"_s;
    inputs.group.subtitles = {file(u"Lone.srt"_s, u"SUBTITLE"_s, 40'000)};
    return inputs;
}

PlaybackResponse playback(const QString& videoName, bool isPlaying) {
    PlaybackResponse response;
    response.currentVideoName = videoName;
    response.isPlaying = isPlaying;
    return response;
}

// The name has to equal the file name of the group's video, letter case included, or the row does
// not count as the one being played.
FileGroupRowInputs currentVideoInputs(bool isPlaying) {
    FileGroupRowInputs inputs = videoInputs();
    inputs.playback = playback(u"Movie.mkv"_s, isPlaying);
    return inputs;
}

// Sets both flags: isMoveInProgress says that this group is the one moving, isAnyMoveInProgress
// that some move runs. A test for a move elsewhere sets only the second.
FileGroupRowInputs movingInputs(double fraction) {
    FileGroupRowInputs inputs = videoInputs();
    inputs.isAnyMoveInProgress = true;
    inputs.isMoveInProgress = true;
    inputs.moveProgressFraction = fraction;
    return inputs;
}

// A missing fraction means that a download runs without known progress; the row is then expected
// to show 0%.
FileGroupRowInputs downloadingInputs(std::optional<double> fraction,
                                     const QString& id = u"movie"_s) {
    FileGroupRowInputs inputs = videoInputs(id);
    inputs.isDownloadInProgressForGroup = true;
    inputs.downloadProgressForGroup = fraction;
    return inputs;
}

FileGroupRowInputs uploadingInputs() {
    FileGroupRowInputs inputs = videoInputs();
    inputs.isUploadInProgressForGroup = true;
    return inputs;
}

// Every part of the row that some state shows or hides.
const QStringList kOptionalParts{
    u"groupSize"_s,        u"storageBadge"_s,     u"moveButton"_s,    u"subtitleButton"_s,
    u"downloadButton"_s,   u"downloadProgress"_s, u"deleteButton"_s,  u"playbackStatus"_s,
    u"moveProgressLine"_s, u"playLine"_s,         u"uploadingNote"_s,
};

// enabledControls() returns names in this order and its result is compared unsorted, so the
// expected lists in controlsEnabledByState_data() must keep the same order.
const QStringList kControls{u"moveButton"_s, u"subtitleButton"_s, u"downloadButton"_s,
                            u"deleteButton"_s, u"playPauseButton"_s};

// Asks for the name a screen reader would get, which can differ from the text painted on the
// widget.
QString accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// Reads the icon through the property system, so the test can compare symbols instead of pixels.
// An object without that property gives an invalid variant.
QVariant symbolOf(const QObject* shown) {
    return shown->property("symbol");
}

} // namespace

class FileGroupRowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void partsShownByState_data();
    void partsShownByState();
    void controlsEnabledByState_data();
    void controlsEnabledByState();
    void eachControlReportsItsRequest_data();
    void eachControlReportsItsRequest();
    void hoverIsReportedForTheWholeRow();
    void percentsAreWholeAndHeld_data();
    void percentsAreWholeAndHeld();
    void downloadMenuIsSortedAndPlain();
    void downloadMenuEntryReportsItsFile();
    void cancelDownloadUnderThePointer();
    void cancelDownloadUnderTheKeyboardFocus();
    void textsFromTheTVArePlain();
    void heightDependsOnTheInputsOnly();
    void sameInputsRepaintNothing();
    void anotherGroupStartsAfresh();
    void sameGroupKeepsHoverAndOpenMenu();
    void screenshots();

private:
    // Searches below row_, so it can be used only between init() and cleanup().
    template <typename Widget = QWidget> Widget* part(const QString& name) const {
        return namedPart<Widget>(row_, name);
    }
    QStringList shownParts() const;
    QStringList enabledControls() const;
    void show(const FileGroupRowInputs& inputs);
    void hoverOver(QWidget* target);

    // The byte counts of these tests are written in US English.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
    // Owns the whole widget tree. The two raw pointers below refer to children that the window
    // deletes, so nothing may delete them separately.
    std::unique_ptr<QWidget> window_;
    FileGroupRow* row_ = nullptr;
    QWidget* outside_ = nullptr;
};

// A fixed style keeps sizes and painting from following the platform's native look. RemoteFile is
// registered so that signal spies can hold it as an argument.
void FileGroupRowTest::initTestCase() {
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    qRegisterMetaType<RemoteFile>();
}

// Adding the widgets to the layout makes them children of window_. The window must be exposed and
// active before a test starts, because hover and keyboard focus depend on it; if a wait fails, the
// test function is not run.
void FileGroupRowTest::init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    row_ = new FileGroupRow;
    layout->addWidget(row_);
    // Room below the row for the pointer to leave it to.
    outside_ = new QWidget;
    outside_->setMinimumHeight(60);
    layout->addWidget(outside_);
    window_->resize(1100, 260);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// Deleting the window deletes the row and the area below it, so both pointers are cleared at once
// rather than left dangling until the next init().
void FileGroupRowTest::cleanup() {
    window_.reset();
    row_ = nullptr;
    outside_ = nullptr;
}

// isVisibleTo() looks at the hidden state between the part and the row, not at whether the window
// is on screen. A part inside a hidden container therefore counts as hidden too.
QStringList FileGroupRowTest::shownParts() const {
    QStringList shown;
    for (const QString& name : kOptionalParts) {
        if (part(name)->isVisibleTo(row_))
            shown.append(name);
    }
    return shown;
}

// isEnabled() is also false when a parent is disabled, but it says nothing about visibility: a
// hidden control can still be listed here.
QStringList FileGroupRowTest::enabledControls() const {
    QStringList enabled;
    for (const QString& name : kControls) {
        if (part(name)->isEnabled())
            enabled.append(name);
    }
    return enabled;
}

// Updates may leave layout requests in the event queue. Delivering them first lets the caller
// check the final geometry and visibility instead of a state in between.
void FileGroupRowTest::show(const FileGroupRowInputs& inputs) {
    row_->setInputs(inputs);
    deliverPostedEvents();
}

// Processes events after the move so that the enter and leave events have reached the row before
// the caller checks it.
void FileGroupRowTest::hoverOver(QWidget* target) {
    QTest::mouseMove(target, target->rect().center());
    QCoreApplication::processEvents();
}

// The order within a list of shown parts does not matter, since the test sorts both sides. The
// status symbol is compared only in rows with a status text, while the play symbol is compared in
// every row.
void FileGroupRowTest::partsShownByState_data() {
    QTest::addColumn<FileGroupRowInputs>("inputs");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("status");
    QTest::addColumn<icons::Symbol>("statusSymbol");
    QTest::addColumn<icons::Symbol>("playSymbol");

    const QStringList videoParts{u"groupSize"_s,      u"storageBadge"_s,   u"moveButton"_s,
                                 u"subtitleButton"_s, u"downloadButton"_s, u"deleteButton"_s,
                                 u"playLine"_s};
    const QStringList loneParts{u"groupSize"_s, u"downloadButton"_s, u"deleteButton"_s};
    const auto none = icons::Symbol::Doc; // no capsule shown

    QTest::newRow("video") << videoInputs() << videoParts << QString() << none
                           << icons::Symbol::PlayFill;
    QTest::newRow("lone subtitle")
        << loneSubtitleInputs() << loneParts << QString() << none << icons::Symbol::PlayFill;
    // Both the matching name and the move flag would change a row that has a video. Here neither
    // may have an effect: no status, no progress line, and the play symbol stays as it was.
    FileGroupRowInputs loneWhilePlaying = loneSubtitleInputs();
    loneWhilePlaying.playback = playback(u"Lone.srt"_s, true);
    loneWhilePlaying.isMoveInProgress = true;
    QTest::newRow("lone subtitle while the TV plays its name")
        << loneWhilePlaying << loneParts << QString() << none << icons::Symbol::PlayFill;
    // The current video gives up its size, badge and file buttons to the status capsule; only the
    // play line stays next to it. Pausing changes the text and both symbols but not the set of
    // parts.
    QTest::newRow("current video playing")
        << currentVideoInputs(true) << QStringList{u"playbackStatus"_s, u"playLine"_s}
        << u"Playing"_s << icons::Symbol::Waveform << icons::Symbol::PauseFill;
    QTest::newRow("current video paused")
        << currentVideoInputs(false) << QStringList{u"playbackStatus"_s, u"playLine"_s}
        << u"Paused"_s << icons::Symbol::PauseCircle << icons::Symbol::PlayFill;
    // Only the first letter differs from the group's "Movie.mkv", which proves that the comparison
    // is case-sensitive: the row must look like the idle one.
    FileGroupRowInputs otherCase = videoInputs();
    otherCase.playback = playback(u"movie.mkv"_s, true);
    QTest::newRow("TV plays the name in other letter case")
        << otherCase << videoParts << QString() << none << icons::Symbol::PlayFill;
    QTest::newRow("video being moved")
        << movingInputs(0.4)
        << QStringList{u"groupSize"_s,        u"storageBadge"_s,   u"moveButton"_s,
                       u"subtitleButton"_s,   u"downloadButton"_s, u"deleteButton"_s,
                       u"moveProgressLine"_s, u"playLine"_s}
        << QString() << none << icons::Symbol::PlayFill;
    QTest::newRow("upload in progress")
        << uploadingInputs() << videoParts + QStringList{u"uploadingNote"_s} << QString() << none
        << icons::Symbol::PlayFill;
    // The progress part takes the place of the download button, so the two are never expected
    // together; all other idle parts stay.
    QTest::newRow("downloading") << downloadingInputs(0.5)
                                 << QStringList{u"groupSize"_s,        u"storageBadge"_s,
                                                u"moveButton"_s,       u"subtitleButton"_s,
                                                u"downloadProgress"_s, u"deleteButton"_s,
                                                u"playLine"_s}
                                 << QString() << none << icons::Symbol::PlayFill;
}

// Sorting both lists turns the comparison into one of sets, and a failure then shows the first
// part that differs. An empty status means that the capsule is hidden, so its contents are not
// looked at.
void FileGroupRowTest::partsShownByState() {
    QFETCH(FileGroupRowInputs, inputs);
    QFETCH(QStringList, shown);
    QFETCH(QString, status);
    QFETCH(icons::Symbol, statusSymbol);
    QFETCH(icons::Symbol, playSymbol);
    show(inputs);
    QStringList expected = shown;
    std::sort(expected.begin(), expected.end());
    QStringList actual = shownParts();
    std::sort(actual.begin(), actual.end());
    QCOMPARE(actual, expected);
    if (!status.isEmpty()) {
        QCOMPARE(part<QLabel>(u"playbackStatusText"_s)->text(), status);
        QCOMPARE(symbolOf(part(u"playbackStatusSymbol"_s)).value<icons::Symbol>(), statusSymbol);
    }
    QCOMPARE(symbolOf(part(u"playPauseButton"_s)).value<icons::Symbol>(), playSymbol);
}

void FileGroupRowTest::controlsEnabledByState_data() {
    QTest::addColumn<FileGroupRowInputs>("inputs");
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("video with a drive to move to") << videoInputs() << kControls;
    // An upload blocks downloading, deleting and playing, while moving and attaching a subtitle
    // stay possible.
    QTest::newRow("upload in progress")
        << uploadingInputs() << QStringList{u"moveButton"_s, u"subtitleButton"_s};
    // The move belongs to another group, so only the move button is blocked here; everything else
    // about this row works as usual.
    FileGroupRowInputs anotherMove = videoInputs();
    anotherMove.isAnyMoveInProgress = true;
    QTest::newRow("another move runs") << anotherMove
                                       << QStringList{u"subtitleButton"_s, u"downloadButton"_s,
                                                      u"deleteButton"_s, u"playPauseButton"_s};
    FileGroupRowInputs noDrive = videoInputs();
    noDrive.canMoveToUsb = false;
    noDrive.storageLocation = std::nullopt;
    QTest::newRow("unknown storage, no drive")
        << noDrive
        << QStringList{u"subtitleButton"_s, u"downloadButton"_s, u"deleteButton"_s,
                       u"playPauseButton"_s};
    // Differs from the case above only in its location, yet the move button becomes enabled: a
    // file already on the drive does not need canMoveToUsb. The location is written in lower case
    // here, unlike the other inputs, and must still be recognised.
    FileGroupRowInputs onUsb = noDrive;
    onUsb.storageLocation = u"usb"_s;
    QTest::newRow("on the drive, drive unplugged") << onUsb << kControls;
}

// Compares the enabled flags first, then clicks every control and expects one signal from each
// enabled one and none from the others. The clicks go straight to each widget, so a disabled
// control is really tried.
void FileGroupRowTest::controlsEnabledByState() {
    QFETCH(FileGroupRowInputs, inputs);
    QFETCH(QStringList, enabled);
    show(inputs);
    QCOMPARE(enabledControls(), enabled);

    // A disabled control reports nothing, whatever is clicked.
    QSignalSpy moves(row_, &FileGroupRow::moveStorageRequested);
    QSignalSpy deletes(row_, &FileGroupRow::deleteRequested);
    QSignalSpy plays(row_, &FileGroupRow::primaryActionRequested);
    for (const QString& name : kControls)
        QTest::mouseClick(part(name), Qt::LeftButton);
    QCOMPARE(moves.count(), enabled.contains(u"moveButton"_s) ? 1 : 0);
    QCOMPARE(deletes.count(), enabled.contains(u"deleteButton"_s) ? 1 : 0);
    QCOMPARE(plays.count(), enabled.contains(u"playPauseButton"_s) ? 1 : 0);
    // The loop also clicks the download button, which opens the menu when it is enabled. The popup
    // is closed here so that it does not stay open past the check.
    if (QMenu* menu = part<QMenu>(u"downloadMenu"_s); menu->isVisible())
        menu->hide();
}

// Signals are written in their SIGNAL() string form because a data column can carry that, and
// because the test matches them against its own list by comparing strings.
void FileGroupRowTest::eachControlReportsItsRequest_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("move") << u"moveButton"_s << QByteArray(SIGNAL(moveStorageRequested()));
    QTest::newRow("subtitle") << u"subtitleButton"_s
                              << QByteArray(SIGNAL(attachSubtitleRequested()));
    QTest::newRow("delete") << u"deleteButton"_s << QByteArray(SIGNAL(deleteRequested()));
    QTest::newRow("play or pause")
        << u"playPauseButton"_s << QByteArray(SIGNAL(primaryActionRequested()));
}

void FileGroupRowTest::eachControlReportsItsRequest() {
    QFETCH(QString, control);
    QFETCH(QByteArray, signal);
    show(videoInputs());
    const QList<QByteArray> requests{
        SIGNAL(moveStorageRequested()),    SIGNAL(attachSubtitleRequested()),
        SIGNAL(deleteRequested()),         SIGNAL(primaryActionRequested()),
        SIGNAL(cancelDownloadRequested()), SIGNAL(downloadRequested(RemoteFile))};
    // Spies on every request the row can make, not just the expected one, so a control that
    // reports a second request fails too. The spies sit behind pointers because a QSignalSpy can
    // be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QByteArray& request : requests)
        spies.push_back(std::make_unique<QSignalSpy>(row_, request.constData()));
    QTest::mouseClick(part(control), Qt::LeftButton);
    for (size_t i = 0; i < spies.size(); ++i)
        QCOMPARE(spies[i]->count(), requests[qsizetype(i)] == signal ? 1 : 0);
}

void FileGroupRowTest::hoverIsReportedForTheWholeRow() {
    show(videoInputs());
    QSignalSpy hover(row_, &FileGroupRow::hoverChanged);
    QTest::mouseMove(row_, QPoint(2, 2));
    QCOMPARE(hover.count(), 1);
    QCOMPARE(hover.at(0).at(0).toBool(), true);
    // Moving onto a child stays inside the row.
    hoverOver(part(u"deleteButton"_s));
    hoverOver(part(u"rowTitle"_s));
    QCOMPARE(hover.count(), 1);
    // Only leaving the row as a whole ends the hover, so this gives the second signal, now with
    // false.
    hoverOver(outside_);
    QCOMPARE(hover.count(), 2);
    QCOMPARE(hover.at(1).at(0).toBool(), false);
}

// Percents are cut off, not rounded: 0.426 reads 42% and 0.999 reads 99%, so 100% appears only at
// the end. Plain cutting is not enough, though: 0.29 * 100 is 28.999999999999996 as a double and
// would read 28%, while 29% is expected. The bar counts in kProgressSteps, so 0.29 becomes 290 and
// 0.999 becomes 999.
void FileGroupRowTest::percentsAreWholeAndHeld_data() {
    QTest::addColumn<std::optional<double>>("download");
    QTest::addColumn<double>("move");
    QTest::addColumn<QString>("downloadText");
    QTest::addColumn<int>("downloadBar");
    QTest::addColumn<QString>("moveText");

    const int full = FileGroupRow::kProgressSteps;
    QTest::newRow("above one, and 0.426")
        << std::optional<double>(1.3) << 0.426 << u"100%"_s << full << u"42%"_s;
    QTest::newRow("none, and zero") << std::optional<double>() << 0.0 << u"0%"_s << 0 << u"0%"_s;
    QTest::newRow("0.999, and one")
        << std::optional<double>(0.999) << 1.0 << u"99%"_s << 999 << u"100%"_s;
    // Whole percents that doubles put a hair below the whole number.
    QTest::newRow("0.29, and 0.57")
        << std::optional<double>(0.29) << 0.57 << u"29%"_s << 290 << u"57%"_s;
    // NaN needs care of its own: every ordered comparison with it is false, so an ordinary clamp
    // lets it through, and converting it to an int is undefined. It has to come out as 0, as does
    // a negative fraction.
    QTest::newRow("NaN, and below zero")
        << std::optional<double>(std::nan("")) << -0.5 << u"0%"_s << 0 << u"0%"_s;
}

// Moves and downloads at the same time, so that one update checks both percent texts; the two
// fractions must not influence each other.
void FileGroupRowTest::percentsAreWholeAndHeld() {
    QFETCH(std::optional<double>, download);
    QFETCH(double, move);
    QFETCH(QString, downloadText);
    QFETCH(int, downloadBar);
    QFETCH(QString, moveText);
    FileGroupRowInputs inputs = movingInputs(move);
    inputs.isDownloadInProgressForGroup = true;
    inputs.downloadProgressForGroup = download;
    show(inputs);
    QCOMPARE(part<QLabel>(u"downloadPercent"_s)->text(), downloadText);
    QCOMPARE(part<QProgressBar>(u"downloadProgressBar"_s)->value(), downloadBar);
    QCOMPARE(part<QLabel>(u"movePercent"_s)->text(), moveText);
}

// The names are chosen to upset a menu: an ampersand would mark a shortcut letter, a tab would
// start the shortcut column, and tags could be read as markup. One kind is written "Subtitle" to
// check that its letter case does not change the icon.
void FileGroupRowTest::downloadMenuIsSortedAndPlain() {
    FileGroupRowInputs inputs = videoInputs();
    inputs.group.video = file(u"Tom & Jerry.mkv"_s, u"VIDEO"_s);
    inputs.group.subtitles = {file(u"b.srt"_s, u"SUBTITLE"_s),
                              file(u"<b>a</b>.srt"_s, u"Subtitle"_s)};
    inputs.group.others = {file(u"a\tnotes.txt"_s, u"TEXT"_s)};
    show(inputs);

    const QList<QAction*> entries = part<QMenu>(u"downloadMenu"_s)->actions();
    QStringList texts;
    QList<icons::Symbol> symbols;
    for (const QAction* entry : entries) {
        texts.append(entry->text());
        symbols.append(entry->data().value<icons::Symbol>());
        // No letter of a name becomes a shortcut.
        QVERIFY2(QKeySequence::mnemonic(entry->text()).isEmpty(), qPrintable(entry->text()));
    }
    // Tom comes last, although by character code the capital T would precede both a and b, so the
    // order ignores case. The doubled ampersand is how Qt shows a single one.
    QCOMPARE(texts,
             (QStringList{u"<b>a</b>.srt"_s, u"a notes.txt"_s, u"b.srt"_s, u"Tom && Jerry.mkv"_s}));
    QCOMPARE(symbols, (QList<icons::Symbol>{icons::Symbol::CaptionsBubble, icons::Symbol::Doc,
                                            icons::Symbol::CaptionsBubble, icons::Symbol::Film}));
}

void FileGroupRowTest::downloadMenuEntryReportsItsFile() {
    FileGroupRowInputs inputs = videoInputs();
    inputs.group.others = {file(u"a\tnotes.txt"_s, u"TEXT"_s, 12)};
    show(inputs);
    QSignalSpy downloads(row_, &FileGroupRow::downloadRequested);
    QTest::mouseClick(part(u"downloadButton"_s), Qt::LeftButton);
    auto* menu = part<QMenu>(u"downloadMenu"_s);
    // The menu may open only after the event loop has run, so its visibility is retried instead of
    // checked once.
    QTRY_VERIFY(menu->isVisible());
    // The entries read "Movie.en.srt", "Movie.mkv", "a notes.txt" in the user's order.
    menu->actions().at(0)->trigger();
    QCOMPARE(downloads.count(), 1);
    // The expected file still has the tab in its name. Only the menu text is cleaned; the request
    // must carry the file as it was given, or its name would no longer match.
    QCOMPARE(downloads.at(0).at(0).value<RemoteFile>(), inputs.group.others.at(0));
    menu->hide();
}

// The progress pane and the cancel button share one place, and exactly one of them is visible at
// each step. Hovering swaps them, and leaving swaps them back even after a click on the button.
void FileGroupRowTest::cancelDownloadUnderThePointer() {
    show(downloadingInputs(0.5));
    auto* cancel = part<QPushButton>(u"cancelDownloadButton"_s);
    auto* pane = part(u"downloadProgressPane"_s);
    QVERIFY(pane->isVisible());
    QVERIFY(!cancel->isVisible());

    hoverOver(part(u"downloadProgress"_s));
    QVERIFY(row_->isHoveringDownloadProgress());
    QVERIFY(cancel->isVisible());
    QVERIFY(!pane->isVisible());
    QCOMPARE(cancel->text(), u"Cancel download"_s);

    QSignalSpy cancels(row_, &FileGroupRow::cancelDownloadRequested);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(cancels.count(), 1);

    hoverOver(outside_);
    QVERIFY(!row_->isHoveringDownloadProgress());
    QVERIFY(pane->isVisible());
    QVERIFY(!cancel->isVisible());
}

// The pointer is moved away first so that only the focus can bring up the cancel button. The
// subtitle button is the starting point because it comes just before the download area in the tab
// order.
void FileGroupRowTest::cancelDownloadUnderTheKeyboardFocus() {
    show(downloadingInputs(0.5));
    QTest::mouseMove(outside_);
    auto* cancel = part<QPushButton>(u"cancelDownloadButton"_s);
    auto* pane = part(u"downloadProgressPane"_s);
    part(u"subtitleButton"_s)->setFocus(Qt::TabFocusReason);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Focus reveals the button without counting as hover, so the two reasons for showing it stay
    // separate.
    QVERIFY(!row_->isHoveringDownloadProgress());
    QVERIFY(cancel->isVisible());
    QVERIFY(cancel->hasFocus());
    QVERIFY(!pane->isVisible());
    QCOMPARE(accessibleName(cancel), u"Cancel download"_s);

    QSignalSpy cancels(row_, &FileGroupRow::cancelDownloadRequested);
    QTest::keyClick(cancel, Qt::Key_Space);
    QCOMPARE(cancels.count(), 1);

    // Tabbing on leaves it for Delete, and the progress comes back.
    QTest::keyClick(cancel, Qt::Key_Tab);
    QVERIFY(part(u"deleteButton"_s)->hasFocus());
    QVERIFY(pane->isVisible());
    QVERIFY(!cancel->isVisible());

    // And back again from Delete.
    QTest::keyClick(part(u"deleteButton"_s), Qt::Key_Backtab);
    QVERIFY(cancel->hasFocus());
}

// Tags and the ampersand must appear as typed, and the line break becomes a space to keep the
// title on one line. The window is wide enough for this title, so the label shows it whole.
void FileGroupRowTest::textsFromTheTVArePlain() {
    FileGroupRowInputs inputs = videoInputs();
    inputs.group.title = u"<b>Tom</b> & Jerry\nPart 2"_s;
    show(inputs);
    auto* title = part<QLabel>(u"rowTitle"_s);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->toolTip(), u"<b>Tom</b> & Jerry Part 2"_s);
    QCOMPARE(title->text(), u"<b>Tom</b> & Jerry Part 2"_s);
    QCOMPARE(accessibleName(title), u"<b>Tom</b> & Jerry Part 2"_s);
}

void FileGroupRowTest::heightDependsOnTheInputsOnly() {
    // The title has 18 * 300 + 3 = 5403 characters, too many for even the widest window below, so
    // it is always cut with an ellipsis. The tooltip still has to hold the full text.
    FileGroupRowInputs longTitle = videoInputs();
    longTitle.group.title = u"A very long title "_s.repeated(300) + u"end"_s;
    show(longTitle);
    const int height = row_->sizeHint().height();
    QVERIFY(height >= FileGroupRow::kMinimumHeight);
    auto* title = part<QLabel>(u"rowTitle"_s);
    QVERIFY(title->text().endsWith(u'…'));
    QCOMPARE(title->toolTip(), longTitle.group.title);
    QCOMPARE(title->height(), title->fontMetrics().height());

    // The width changes but neither the size hint nor the real height may follow, so a list of
    // rows does not jump when its window is resized.
    for (const int width : {900, 1600, 3000}) {
        window_->resize(width, 260);
        deliverPostedEvents();
        QCOMPARE(row_->sizeHint().height(), height);
        QCOMPARE(row_->height(), height);
    }

    // The same shape with other texts, and under the pointer, keeps the height.
    FileGroupRowInputs shortTitle = videoInputs();
    // If the line break reached the label, the title would take two lines and the row would grow.
    shortTitle.group.title = u"M\nN"_s;
    shortTitle.group.subtitles.clear();
    show(shortTitle);
    QCOMPARE(row_->sizeHint().height(), height);

    // A row measured before it is ever shown agrees with one on screen.
    FileGroupRow unshown;
    // This row has no window and gets no show or layout pass, so its size hint must follow from
    // the inputs alone.
    unshown.setInputs(movingInputs(0.3));
    show(movingInputs(0.3));
    QCOMPARE(unshown.sizeHint().height(), row_->sizeHint().height());
}

void FileGroupRowTest::sameInputsRepaintNothing() {
    const FileGroupRowInputs inputs = downloadingInputs(0.25);
    show(inputs);
    {
        // Passes an equal copy rather than the same object, so the row has to compare by value.
        // The block ends this counter before the next one starts; the second proves that zero here
        // means no repaint and not a counter that sees nothing.
        RepaintCounter counter(row_);
        FileGroupRowInputs copy = inputs;
        row_->setInputs(copy);
        deliverPostedEvents();
        QCOMPARE(counter.paints(), 0);
        QCOMPARE(counter.layoutRequests(), 0);
    }
    // The counter sees a real change.
    RepaintCounter counter(row_);
    row_->setInputs(downloadingInputs(0.75));
    deliverPostedEvents();
    QVERIFY(counter.paints() > 0);
    QCOMPARE(part<QLabel>(u"downloadPercent"_s)->text(), u"75%"_s);
}

void FileGroupRowTest::anotherGroupStartsAfresh() {
    show(downloadingInputs(0.5, u"first"_s));
    hoverOver(part(u"downloadProgress"_s));
    QVERIFY(row_->isHoveringDownloadProgress());

    // Only the id differs and the pointer has not moved, yet the hover must be dropped; otherwise
    // the new group would offer to cancel a download the user never pointed at.
    show(downloadingInputs(0.5, u"second"_s));
    QVERIFY(!row_->isHoveringDownloadProgress());
    QVERIFY(part(u"downloadProgressPane"_s)->isVisible());
    QVERIFY(!part(u"cancelDownloadButton"_s)->isVisible());

    show(videoInputs(u"third"_s));
    QTest::mouseClick(part(u"downloadButton"_s), Qt::LeftButton);
    auto* menu = part<QMenu>(u"downloadMenu"_s);
    QTRY_VERIFY(menu->isVisible());
    // Changing the group while its menu is open must close the menu and rebuild it, or a click
    // could still request a file of the previous group.
    show(loneSubtitleInputs());
    QVERIFY(!menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().at(0)->text(), u"Lone.srt"_s);
}

// The opposite of the test above: as long as the id stays the same, new progress or playback must
// not take the cancel button or the open menu away from the user.
void FileGroupRowTest::sameGroupKeepsHoverAndOpenMenu() {
    show(downloadingInputs(0.5));
    hoverOver(part(u"downloadProgress"_s));
    show(downloadingInputs(0.6));
    QVERIFY(row_->isHoveringDownloadProgress());
    QVERIFY(part(u"cancelDownloadButton"_s)->isVisible());
    // Ends the hover from the first half, so that the menu part starts from a neutral pointer
    // position.
    hoverOver(outside_);

    show(videoInputs());
    QTest::mouseClick(part(u"downloadButton"_s), Qt::LeftButton);
    auto* menu = part<QMenu>(u"downloadMenu"_s);
    QTRY_VERIFY(menu->isVisible());
    // Changes playback and the hover flag but no file, much like a regular status update, so the
    // menu's entries remain valid and it may stay open.
    FileGroupRowInputs polled = videoInputs();
    polled.playback = playback(u"Other.mkv"_s, true);
    polled.isHovered = true;
    show(polled);
    QVERIFY(menu->isVisible());
    menu->hide();
}

// Renders the row itself, without the window around it, in five typical states. The test checks
// only that each picture could be saved.
void FileGroupRowTest::screenshots() {
    const QList<std::pair<QString, FileGroupRowInputs>> shots{
        {u"file_group_row_moving"_s, movingInputs(0.426)},
        {u"file_group_row_downloading"_s, downloadingInputs(0.29)},
        {u"file_group_row_current_video"_s, currentVideoInputs(true)},
        {u"file_group_row_lone_subtitle"_s, loneSubtitleInputs()},
        {u"file_group_row_uploading"_s, uploadingInputs()},
    };
    for (const auto& [name, inputs] : shots) {
        show(inputs);
        QVERIFY(saveScreenshot(row_->grab().toImage(), name));
    }
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// after it.
QTEST_MAIN(FileGroupRowTest)
#include "test_file_group_row.moc"
