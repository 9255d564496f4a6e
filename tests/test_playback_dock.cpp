/*
 * Drives the playback dock against a fake TV on a real event loop and checks what it shows and
 * which commands it sends. A test builds its own DockFixture, feeds a TV report into the model,
 * acts on widgets found by object name, then compares the queries the TV recorded with the
 * expected ones. Reports reach the dock either directly through report() or through a GET that the
 * fake TV answers from the same state. Time comes from a settable clock, so the running timeline
 * can be moved by exact amounts, though the dock's own timer still ticks in real time.
 */
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "support/AwaitTask.h"
#include "support/FakeLocalPlayer.h"
#include "support/PostedQueries.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/ElidedLabel.h"
#include "views/MacTVPlaybackDock.h"
#include "views/PlaybackDockSlot.h"
#include "views/PlaybackIconButton.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString kPlaybackPath = u"/api/playback"_s;
const QString kStreamPath = u"/api/files/stream"_s;

// The id is what comes back as trackId in a command, while the label and language only shape the
// picker's text. Tracks are unselected unless the caller says otherwise.
PlaybackTrack track(const QString& id, const QString& label, bool selected = false,
                    std::optional<QString> language = std::nullopt) {
    return {id, label, std::move(language), selected};
}

// The TV playing a 90-minute film that is not in the library, 61 s in.
PlaybackResponse playingMovie() {
    PlaybackResponse state;
    state.currentVideoName = u"Movie.2020.mkv"_s;
    state.isPlaying = true;
    state.positionMs = 61'000;
    state.durationMs = 5'400'000;
    // Two ids here differ only in case: "off" means no subtitles, "OFF" is a real track. The order
    // matters too, since tests choose and check entries by index: the selected subtitle is entry 2
    // and the selected audio track is entry 0.
    state.subtitleTracks = {track(u"off"_s, u"Off"_s), track(u"OFF"_s, u"Forced"_s),
                            track(u"s1"_s, u"Track 1"_s, true, u"en"_s)};
    state.audioTracks = {track(u"a1"_s, u"Stereo"_s, true), track(u"a2"_s, u"Surround"_s)};
    state.playbackSpeed = 1.0;
    return state;
}

// A track without a language keeps its key with a JSON null, rather than leaving the key out.
QJsonArray tracksJson(const QList<PlaybackTrack>& tracks) {
    QJsonArray array;
    for (const PlaybackTrack& t : tracks)
        array.append(QJsonObject{{"id", t.id},
                                 {"label", t.label},
                                 {"language", t.language ? QJsonValue(*t.language) : QJsonValue()},
                                 {"selected", t.selected}});
    return array;
}

// Writes the state as the body that the fixture's GET route returns. A missing video name becomes
// null, as a missing language does.
QJsonObject playbackJson(const PlaybackResponse& state) {
    return {{"currentVideoName",
             state.currentVideoName ? QJsonValue(*state.currentVideoName) : QJsonValue()},
            {"isPlaying", state.isPlaying},
            {"positionMs", state.positionMs},
            {"durationMs", state.durationMs},
            {"playbackSpeed", state.playbackSpeed},
            {"subtitleTracks", tracksJson(state.subtitleTracks)},
            {"audioTracks", tracksJson(state.audioTracks)}};
}

// Lets the slot render what the model changed: its refresh is queued for the next turn.
void settle() {
    // With no receiver given, this delivers everything posted so far without waiting. Call it
    // after changing the model directly and before reading a widget, or the old display is read.
    QCoreApplication::sendPostedEvents();
}

// Searches the whole subtree, hidden widgets included, and ends the test program when nothing
// matches. Callers therefore never get null, and renaming an object in the dock shows up here by
// name.
template <class Widget> Widget* child(QWidget& parent, const QString& name) {
    auto* found = parent.findChild<Widget*>(name);
    if (!found)
        qFatal("no widget named %s", qPrintable(name));
    return found;
}

// The slot in a panel of a window's detail-column width, paired with the fake TV,
// which answers commands and reports `reported`.
struct DockFixture {
    DockFixture() : player(std::make_shared<FakeLocalPlayer>()), t(player) {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        ModelTestAccess::set(t.model->isControlPaired, true);
        tv.setRoute("POST", kPlaybackPath, FakeReply::empty(204));
        // The handler reads `reported` at the time of each request, so a test can change what the
        // next poll brings by assigning that member.
        tv.setRoute("GET", kPlaybackPath, [this](const RecordedRequest&) {
            return FakeReply::json(playbackJson(reported));
        });
        // The film's bytes, 100,000 generated ones served by range, are there for the test that
        // moves playback to this computer.
        tv.setRoute("GET", kStreamPath, [](const RecordedRequest& request) {
            return RangeReply::forBody(request, 100'000, FakeReply::generatedBytes);
        });
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height, which keeps the slot at the bottom of the panel.
        column->addStretch(1);
        slot = new PlaybackDockSlot(t.model, &panel);
        column->addWidget(slot);
        panel.resize(760, 260);
        panel.show();
        report(reported);
    }

    // The model takes the TV's report, as a poll does.
    void report(const PlaybackResponse& state) {
        // Keeps the GET route's answer in step with the model. Otherwise a later poll would bring
        // back the earlier state.
        reported = state;
        ModelTestAccess::set(t.model->playback, std::optional(state));
        settle();
    }

    MacTVPlaybackDock& dock() { return *child<MacTVPlaybackDock>(panel, u"playbackDock"_s); }
    QString label(const QString& name) { return child<QLabel>(panel, name)->text(); }
    // Reads the full text rather than the displayed one, so a title shortened to fit still
    // compares whole.
    QString title() { return child<ElidedLabel>(panel, u"dockTitle"_s)->fullText(); }
    QComboBox* picker(const QString& name) { return child<QComboBox>(panel, name); }
    QSlider* slider() { return child<QSlider>(panel, u"dockScrubber"_s); }

    QList<QByteArray> commandsSent() const { return postedQueries(tv, kPlaybackPath); }
    // Waits for the TV to receive this many commands.
    bool awaitCommands(qsizetype count) {
        // Returns as soon as enough commands are in, or false after 60 seconds. Extra commands do
        // not make it fail, so tests compare the whole list of commands afterwards.
        return QTest::qWaitFor([&] { return commandsSent().size() >= count; }, 60'000);
    }

    // Order matters among these members. `player` has to exist before `t`, which is constructed
    // from it, and `panel` comes after the model and the TV so that it is destroyed first, taking
    // the slot with it while both still exist.
    PlaybackResponse reported = playingMovie();
    std::shared_ptr<FakeLocalPlayer> player;
    TestModel t;
    FakeTV tv;
    QWidget panel;
    // The panel owns the slot as its parent; this pointer is only for access.
    PlaybackDockSlot* slot = nullptr;
};

// Chooses the entry as the user does, in the picker's open list.
void pick(QComboBox* picker, int index) {
    // Clicking in the popup takes the path of a real choice. Setting the index from code would not
    // count as one, because QComboBox emits activated() only for the user's own picks.
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // visualRect() is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the list itself.
    const QRect entry = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    // The popup has to be gone before the caller goes on, as a test may open another picker
    // straight away.
    QTRY_VERIFY(!list->isVisible());
}

QStringList entries(const QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    return texts;
}

// A drag of the scrubber's handle, released at the fraction.
void drag(QSlider* slider, double fraction) {
    // The handle counts as held from here until release() is called, so a test can let a report
    // arrive in the middle of a drag. A fraction of 0.5 puts it at step 5000 of 10,000.
    slider->setSliderDown(true);
    slider->setSliderPosition(int(fraction * MacTVPlaybackDock::kScrubberSteps));
}

void release(QSlider* slider) {
    // Letting go makes QSlider emit sliderReleased(), which ends the drag that drag() began.
    slider->setSliderDown(false);
}

using UserAction = std::function<void(DockFixture&)>;

// Returns the click as a value to be run later: the data tables are filled before any fixture
// exists. The name is captured by copy because the table outlives the caller's string.
UserAction click(const QString& objectName) {
    return [objectName](DockFixture& f) {
        QTest::mouseClick(child<QAbstractButton>(f.panel, objectName), Qt::LeftButton);
    };
}

UserAction choose(const QString& pickerName, int index) {
    return [pickerName, index](DockFixture& f) { pick(f.picker(pickerName), index); };
}

} // namespace

// Lets these types serve as columns of the data tables. The macro belongs at global scope, so it
// stands after the unnamed namespace has closed.
Q_DECLARE_METATYPE(PlaybackResponse)
Q_DECLARE_METATYPE(UserAction)

class PlaybackDockTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order they are declared, with initTestCase() once before the
    // tests. A slot ending in _data fills the table for the test whose name it extends, and that
    // test then runs once per row.
    void initTestCase();
    void theDockShowsOnlyWhileTheTVHasACurrentVideo_data();
    void theDockShowsOnlyWhileTheTVHasACurrentVideo();
    void theDockShowsTheReport();
    void textsFromTheTVShowLiterally();
    void eachControlSendsItsCommand_data();
    void eachControlSendsItsCommand();
    void thePickersShowTheReportAfterAPick();
    void aPollThatRefreshesThePickersSendsNothing();
    void aDragSeeksOnReleaseAndTheTimelineGoesOnFromThere();
    void aClickOnTheTimelineSeeksThere();
    void theTimelineRunsOnWithTheWindowsClock();
    void playHereStartsWhereTheTVLastReported();
    void screenshot();
};

void PlaybackDockTest::initTestCase() {
    useTemporarySettings();
    // Qt draws Fusion itself on every platform, so the widths and click positions checked below do
    // not hang on the desktop's native style.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void PlaybackDockTest::theDockShowsOnlyWhileTheTVHasACurrentVideo_data() {
    QTest::addColumn<std::optional<PlaybackResponse>>("playback");
    QTest::addColumn<bool>("shown");

    // The hidden rows with a report differ from the shown one in the name alone, so nothing else
    // in the report can account for the dock going away.
    PlaybackResponse noVideo = playingMovie();
    noVideo.currentVideoName = std::nullopt;
    PlaybackResponse blanks = playingMovie();
    blanks.currentVideoName = u" \t "_s;
    QTest::newRow("no playback") << std::optional<PlaybackResponse>() << false;
    QTest::newRow("no current video") << std::optional(noVideo) << false;
    QTest::newRow("a name of blanks") << std::optional(blanks) << false;
    QTest::newRow("a current video") << std::optional(playingMovie()) << true;
}

void PlaybackDockTest::theDockShowsOnlyWhileTheTVHasACurrentVideo() {
    QFETCH(std::optional<PlaybackResponse>, playback);
    QFETCH(bool, shown);
    DockFixture f;
    // The fixture has already reported a film, so each row starts from a visible dock with its
    // timer running and tests the change from there.
    QVERIFY(f.slot->isVisible());
    auto* tick = child<QTimer>(f.panel, u"dockTick"_s);
    QVERIFY(tick->isActive());
    QCOMPARE(tick->interval(), 250);
    QCOMPARE(f.slot->layout()->contentsMargins(), QMargins(14, 0, 14, 10));

    // Set directly because report() takes a plain response and cannot express having no playback
    // at all.
    ModelTestAccess::set(f.t.model->playback, playback);
    settle();
    QCOMPARE(f.slot->isVisible(), shown);
    // The display runs only while it can be seen.
    QCOMPARE(tick->isActive(), shown);
}

void PlaybackDockTest::theDockShowsTheReport() {
    DockFixture f;
    // With no library entry for the file, the title is the file name without its last extension:
    // "Movie.2020.mkv" loses ".mkv" but keeps ".2020".
    QCOMPARE(f.title(), u"Movie.2020"_s);
    QCOMPARE(f.label(u"dockPlayState"_s), u"Playing on TV"_s);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"01:01"_s);
    QCOMPARE(f.label(u"dockDurationLabel"_s), u"1:30:00"_s);
    // A language is added in capitals after the label, so "en" gives "Track 1 (EN)". The first two
    // tracks have none and show their label alone.
    QCOMPARE(entries(f.picker(u"dockSubtitlePicker"_s)),
             (QStringList{u"Off"_s, u"Forced"_s, u"Track 1 (EN)"_s}));
    QCOMPARE(f.picker(u"dockSubtitlePicker"_s)->currentIndex(), 2);
    QCOMPARE(entries(f.picker(u"dockAudioPicker"_s)), (QStringList{u"Stereo"_s, u"Surround"_s}));
    QCOMPARE(f.picker(u"dockAudioPicker"_s)->currentIndex(), 0);
    QVERIFY(!child<QLabel>(f.panel, u"dockAudioUnavailable"_s)->isVisible());
    QCOMPARE(f.picker(u"dockSpeedPicker"_s)->currentText(), u"1x"_s);
    for (const QString& name : {u"dockPlayPauseButton"_s, u"dockStopButton"_s, u"dockBackButton"_s,
                                u"dockForwardButton"_s}) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(child<QWidget>(f.panel, name));
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(name));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(child<QWidget>(f.panel, u"dockBackButton"_s))
                 ->text(QAccessible::Name),
             u"Back 10 seconds"_s);

    // A paused TV that lists no tracks, with figures no video has.
    PlaybackResponse bare = playingMovie();
    bare.currentVideoName = u"holiday.mkv"_s;
    bare.isPlaying = false;
    bare.positionMs = -5000;
    bare.durationMs = -1;
    bare.subtitleTracks.clear();
    bare.audioTracks.clear();
    bare.playbackSpeed = 1.1;
    // A library entry with the same file name now supplies the title in place of the file name.
    ModelTestAccess::set(f.t.model->groupedFiles,
                         QList<FileGroup>{{u"holiday.mkv"_s,
                                           u"Our Holiday"_s,
                                           RemoteFile{u"holiday.mkv"_s, u"VIDEO"_s, 1, {}},
                                           std::nullopt,
                                           {},
                                           {}}});
    f.report(bare);
    QCOMPARE(f.title(), u"Our Holiday"_s);
    QCOMPARE(f.label(u"dockPlayState"_s), u"Paused on TV"_s);
    // Negative figures are raised to 0 before they reach the display. With a duration of 0 the
    // slider rests at 0 too.
    QCOMPARE(f.dock().inputs().positionMs, 0);
    QCOMPARE(f.dock().inputs().durationMs, 0);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"00:00"_s);
    QCOMPARE(f.label(u"dockDurationLabel"_s), u"00:00"_s);
    QCOMPARE(f.slider()->value(), 0);
    // An empty subtitle list still offers a selected "Off", whereas an empty audio list swaps the
    // picker for the "n/a" label.
    QCOMPARE(entries(f.picker(u"dockSubtitlePicker"_s)), QStringList{u"Off"_s});
    QCOMPARE(f.picker(u"dockSubtitlePicker"_s)->currentIndex(), 0);
    QVERIFY(!f.picker(u"dockAudioPicker"_s)->isVisible());
    QVERIFY(child<QLabel>(f.panel, u"dockAudioUnavailable"_s)->isVisible());
    QCOMPARE(f.label(u"dockAudioUnavailable"_s), u"n/a"_s);
    // A speed of 1.1 is not an entry, and the picker shows the closest one, 1x.
    QCOMPARE(f.picker(u"dockSpeedPicker"_s)->currentText(), u"1x"_s);
}

void PlaybackDockTest::textsFromTheTVShowLiterally() {
    DockFixture f;
    // The text holds a tag, an image reference and an ampersand, each of which a rich-text label
    // or a mnemonic would treat as more than plain characters.
    const QString markup = u"<b>Tom & Jerry <img src=x.png>"_s;
    PlaybackResponse state = playingMovie();
    state.currentVideoName = markup + u".mkv"_s;
    state.audioTracks = {track(u"a1"_s, markup + u"\nline two"_s, true)};
    f.report(state);

    auto* title = child<QLabel>(f.panel, u"dockTitle"_s);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), markup);
    // The line break in the track's label becomes a space, which keeps the entry on one line.
    QCOMPARE(f.picker(u"dockAudioPicker"_s)->currentText(), markup + u" line two"_s);
}

void PlaybackDockTest::eachControlSendsItsCommand_data() {
    QTest::addColumn<PlaybackResponse>("state");
    QTest::addColumn<UserAction>("action");
    QTest::addColumn<QByteArray>("command");

    const PlaybackResponse playing = playingMovie();
    PlaybackResponse paused = playing;
    paused.isPlaying = false;
    PlaybackResponse blanks = playing;
    blanks.currentVideoName = u"  Movie.2020.mkv "_s;
    // Within the first 10 seconds "back" still asks for 10 seconds.
    PlaybackResponse nearStart = playing;
    nearStart.positionMs = 3000;

    const QString playPause = u"dockPlayPauseButton"_s;
    QTest::newRow("pause") << playing << click(playPause) << "command=pause"_ba;
    QTest::newRow("resume") << paused << click(playPause) << "command=resume"_ba;
    QTest::newRow("pause, a name with blanks around it")
        << blanks << click(playPause) << "command=pause"_ba;
    QTest::newRow("stop") << playing << click(u"dockStopButton"_s) << "command=stop"_ba;
    QTest::newRow("back 10 seconds near the start")
        << nearStart << click(u"dockBackButton"_s) << "command=seek_by&offsetMs=-10000"_ba;
    QTest::newRow("forward 10 seconds")
        << playing << click(u"dockForwardButton"_s) << "command=seek_by&offsetMs=10000"_ba;
    // Choosing "off" sends set_subtitle without a trackId. The next row shows that the match is
    // case-sensitive: "OFF" goes out as an ordinary track id.
    QTest::newRow("subtitles off")
        << playing << choose(u"dockSubtitlePicker"_s, 0) << "command=set_subtitle"_ba;
    QTest::newRow("a subtitle track called OFF")
        << playing << choose(u"dockSubtitlePicker"_s, 1) << "command=set_subtitle&trackId=OFF"_ba;
    QTest::newRow("an audio track")
        << playing << choose(u"dockAudioPicker"_s, 1) << "command=set_audio&trackId=a2"_ba;
    QTest::newRow("speed 2") << playing << choose(u"dockSpeedPicker"_s, 6)
                             << "command=set_speed&speed=2.00"_ba;
    QTest::newRow("speed 0.75") << playing << choose(u"dockSpeedPicker"_s, 1)
                                << "command=set_speed&speed=0.75"_ba;
    // Halfway is step 5000 of 10,000, and 5,400,000 ms × 0.5 gives 2,700,000.
    QTest::newRow("a drag released halfway") << paused << UserAction([](DockFixture& f) {
        drag(f.slider(), 0.5);
        release(f.slider());
    }) << "command=seek_to&positionMs=2700000"_ba;
    // The keyboard moves the slider without pressing or releasing its handle, so this covers a
    // seek that no drag starts. End goes to the last step, the full 5,400,000 ms.
    QTest::newRow("the End key") << paused << UserAction([](DockFixture& f) {
        f.slider()->setFocus();
        QTest::keyClick(f.slider(), Qt::Key_End);
    }) << "command=seek_to&positionMs=5400000"_ba;
}

void PlaybackDockTest::eachControlSendsItsCommand() {
    QFETCH(PlaybackResponse, state);
    QFETCH(UserAction, action);
    QFETCH(QByteArray, command);
    DockFixture f;
    f.report(state);

    action(f);
    QVERIFY(f.awaitCommands(1));
    // Comparing the whole list also catches a command that was sent twice by now.
    QCOMPARE(f.commandsSent(), QList<QByteArray>{command});
    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(),
                              u"Sent playback command: "_s +
                                  QString::fromLatin1(command.sliced(8).split('&').first()),
                              60'000);
}

void PlaybackDockTest::thePickersShowTheReportAfterAPick() {
    DockFixture f;
    // The TV takes its time to carry the choice out.
    f.tv.setRoute("POST", kPlaybackPath, FakeReply::stall());
    QComboBox* subtitles = f.picker(u"dockSubtitlePicker"_s);
    QComboBox* speed = f.picker(u"dockSpeedPicker"_s);

    pick(subtitles, 0);
    pick(speed, 6);
    // The pickers stay on the reported choice, entry 2 and 1x, although other entries were just
    // clicked. They follow the TV, not the click.
    QCOMPARE(subtitles->currentIndex(), 2);
    QCOMPARE(speed->currentText(), u"1x"_s);
    QVERIFY(f.awaitCommands(2));

    // The next report brings the choice.
    PlaybackResponse chosen = playingMovie();
    chosen.subtitleTracks[0].selected = true;
    chosen.subtitleTracks[2].selected = false;
    chosen.playbackSpeed = 2.0;
    f.report(chosen);
    QCOMPARE(subtitles->currentIndex(), 0);
    QCOMPARE(speed->currentText(), u"2x"_s);
}

void PlaybackDockTest::aPollThatRefreshesThePickersSendsNothing() {
    DockFixture f;
    // The TV now lists other tracks and selections, at another speed.
    PlaybackResponse changed = playingMovie();
    // The selected track s1 moves from entry 2 to entry 1, so the picker has to find its selection
    // anew. No "Off" is added here, as the TV's list is not empty.
    changed.subtitleTracks = {track(u"s9"_s, u"Track 9"_s, false, u"de"_s),
                              track(u"s1"_s, u"Track 1"_s, true, u"en"_s)};
    changed.audioTracks[0].selected = false;
    changed.audioTracks[1].selected = true;
    changed.playbackSpeed = 1.6;
    // Only the TV's answer changes here. The model learns of it through the real request that
    // refreshPlayback() makes, unlike in report().
    f.reported = changed;
    awaitTask(f.t.model->refreshPlayback(false));
    settle();
    QCOMPARE(entries(f.picker(u"dockSubtitlePicker"_s)),
             (QStringList{u"Track 9 (DE)"_s, u"Track 1 (EN)"_s}));
    QCOMPARE(f.picker(u"dockSubtitlePicker"_s)->currentIndex(), 1);
    QCOMPARE(f.picker(u"dockAudioPicker"_s)->currentIndex(), 1);
    // The reported 1.6 is nearer to 1.5 than to any faster entry such as 2, so 1.5x is shown.
    QCOMPARE(f.picker(u"dockSpeedPicker"_s)->currentText(), u"1.5x"_s);

    // A selection that is not among the entries shows none.
    changed.subtitleTracks[1].selected = false;
    changed.audioTracks[1].selected = false;
    f.report(changed);
    QCOMPARE(f.picker(u"dockAudioPicker"_s)->currentIndex(), -1);

    // Whatever a refresh would have sent reaches the TV before this stop.
    QTest::mouseClick(child<QAbstractButton>(f.panel, u"dockStopButton"_s), Qt::LeftButton);
    QVERIFY(f.awaitCommands(1));
    QCOMPARE(f.commandsSent(), QList<QByteArray>{"command=stop"_ba});
}

void PlaybackDockTest::aDragSeeksOnReleaseAndTheTimelineGoesOnFromThere() {
    DockFixture f;
    // The TV takes its time to carry the seek out.
    f.tv.setRoute("POST", kPlaybackPath, FakeReply::stall());
    QSlider* slider = f.slider();
    // 61,000 / 5,400,000 × 10,000 is 112.96, which rounds to 113.
    QCOMPARE(slider->value(), 113); // 61 s of 90 minutes

    drag(slider, 0.5);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"45:00"_s);
    // A report during the drag leaves the handle where the user holds it.
    PlaybackResponse later = playingMovie();
    later.positionMs = 63'000;
    // This report says 01:03; the label and the handle must both ignore it while the slider is
    // held.
    f.report(later);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"45:00"_s);
    QCOMPARE(slider->sliderPosition(), 5000);

    release(slider);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"45:00"_s);
    QVERIFY(f.awaitCommands(1));
    QCOMPARE(f.commandsSent(), QList<QByteArray>{"command=seek_to&positionMs=2700000"_ba});
    // Before the TV reports the new position, the timeline runs on from the target.
    *f.t.nowMs += 2000;
    // The position follows the settable clock, but the label is redrawn by the dock's timer, so
    // the new text has to be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(f.label(u"dockPositionLabel"_s), u"45:02"_s, 60'000);
}

void PlaybackDockTest::aClickOnTheTimelineSeeksThere() {
    DockFixture f;
    QSlider* slider = f.slider();
    const QPoint threeQuarters(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, threeQuarters);
    // A press on the groove takes hold of the handle right away instead of moving by a page; the
    // release then sends the seek.
    QVERIFY(slider->isSliderDown());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, threeQuarters);

    QVERIFY(f.awaitCommands(1));
    const QList<QByteArray> sent = f.commandsSent();
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent[0].startsWith("command=seek_to&positionMs="), sent[0].constData());
    // The 11 skipped characters are "positionMs=", leaving the digits.
    const qint64 target = sent[0].sliced(sent[0].indexOf("positionMs=") + 11).toLongLong();
    // Three quarters of 5,400,000 ms is 4,050,000. The five minutes of tolerance allow for the
    // handle's width, which keeps pixels and steps from matching exactly.
    QVERIFY2(qAbs(target - 4'050'000) < 300'000, sent[0].constData());
}

void PlaybackDockTest::theTimelineRunsOnWithTheWindowsClock() {
    DockFixture f;
    PlaybackResponse state = playingMovie();
    state.positionMs = 5000;
    state.durationMs = 60'000;
    f.report(state);
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"00:05"_s);

    *f.t.nowMs += 1500;
    QTRY_COMPARE_WITH_TIMEOUT(f.label(u"dockPositionLabel"_s), u"00:06"_s, 60'000);
    // 5000 + 1500 is 6500 ms, and 6500 / 60,000 × 10,000 gives 1083. The label drops the half
    // second and shows 00:06.
    QCOMPARE(f.slider()->value(), 1083);
    *f.t.nowMs += 70'000;
    // The clock is now 71.5 s past the report, which would put the position at 76.5 s; it stops at
    // the duration of 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(f.label(u"dockPositionLabel"_s), u"01:00"_s, 60'000);
    QCOMPARE(f.slider()->value(), MacTVPlaybackDock::kScrubberSteps);

    // Coming on screen again starts from the report, not from where it ran to.
    f.slot->hide();
    f.slot->show();
    // Read with no wait for a timer tick, so showing the slot must itself reset the display.
    QCOMPARE(f.label(u"dockPositionLabel"_s), u"00:05"_s);
}

void PlaybackDockTest::playHereStartsWhereTheTVLastReported() {
    DockFixture f;
    // The dock has run on since the report.
    *f.t.nowMs += 30'000;
    QTRY_COMPARE_WITH_TIMEOUT(f.label(u"dockPositionLabel"_s), u"01:31"_s, 60'000);

    // The hand-over begins only once the event loop runs again, which is why the library set next
    // is still in time to supply the title.
    QTest::mouseClick(child<QPushButton>(f.panel, u"dockPlayHereButton"_s), Qt::LeftButton);
    // A library that arrives before the hand-over starts gives it its title.
    ModelTestAccess::set(f.t.model->groupedFiles,
                         QList<FileGroup>{{u"Movie.2020.mkv"_s,
                                           u"The Movie"_s,
                                           RemoteFile{u"Movie.2020.mkv"_s, u"VIDEO"_s, 1, {}},
                                           std::nullopt,
                                           {},
                                           {}}});
    QTRY_VERIFY_WITH_TIMEOUT(f.t.model->localPlaybackSession().has_value(), 60'000);
    QCOMPARE(f.t.model->localPlaybackSession()->videoName, u"Movie.2020.mkv"_s);
    QCOMPARE(f.t.model->localPlaybackSession()->displayTitle, u"The Movie"_s);

    f.player->reportStatus(LocalPlayerItemStatus::readyToPlay);
    // Exactly one seek, in seconds, to the reported 61,000 ms. The 91 s that the dock was
    // displaying are not used. The player is first told that its item is ready.
    QTRY_COMPARE_WITH_TIMEOUT(f.player->seeks, QList<double>{61.0}, 60'000);
}

void PlaybackDockTest::screenshot() {
    DockFixture f;
    QCOMPARE(f.picker(u"dockSubtitlePicker"_s)->width(), 190);
    QCOMPARE(f.picker(u"dockAudioPicker"_s)->width(), 190);
    QCOMPARE(f.picker(u"dockSpeedPicker"_s)->width(), 120);
    QCOMPARE(f.dock().geometry().left(), 14);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the extra 1
    // when measuring the gap of 10 below the dock.
    QCOMPARE(f.slot->height() - f.dock().geometry().bottom() - 1, 10);
    QVERIFY(saveScreenshot(f.slot->grab().toImage(), u"playback_dock"_s));

    PlaybackResponse bare = playingMovie();
    bare.isPlaying = false;
    bare.currentVideoName = u"A very long name of a video that the card is far too narrow for, "
                            u"which keeps its ending.mkv"_s;
    bare.audioTracks.clear();
    f.report(bare);
    const QImage image = f.slot->grab().toImage();
    QVERIFY(saveScreenshot(image, u"playback_dock_paused_no_audio"_s));
    // The label has the same width as the audio picker it replaces, so the neighbouring controls
    // keep their places.
    QCOMPARE(child<QLabel>(f.panel, u"dockAudioUnavailable"_s)->width(), 190);
}

QTEST_MAIN(PlaybackDockTest)
#include "test_playback_dock.moc"
