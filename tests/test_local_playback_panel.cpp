/*
 * Checks the local playback panel and the slot that hosts it by driving real Qt widgets and
 * reading back their state. Panel tests build a ShownPanel, hand it a LocalPlaybackPanelInputs
 * through setInputs, then look child widgets up by object name and inspect text, visibility,
 * geometry and emitted signals. Slot tests build a SlotFixture, where a model, a fake TV and a
 * fake player sit behind the slot, so a click can be followed through to the model, the player or
 * the TV's recorded requests. Effects that arrive later need the event loop to run first, through
 * processEvents, settle or a QTRY macro.
 */
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "support/AwaitTask.h"
#include "support/FakeLocalPlayer.h"
#include "support/PostedQueries.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/LocalPlaybackPanel.h"
#include "views/LocalPlaybackSlot.h"
#include "views/PlayerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// SlotFixture registers its routes under these paths, and playbackCommands filters by the second,
// so the route and the filter can't drift apart.
const QString kStreamPath = u"/api/files/stream"_s;
const QString kPlaybackPath = u"/api/playback"_s;

using Options = QList<LocalMediaOption>;

// The search is recursive, so a name is found however deeply the widget is nested. A miss returns
// null after a warning that gives the name. Many callers use the result unchecked, so with a
// renamed widget that warning is the last hint before a crash.
template <class Widget> Widget* child(const QWidget& parent, const QString& name) {
    auto* found = parent.findChild<Widget*>(name);
    if (!found)
        qWarning("no child named %s", qPrintable(name));
    return found;
}

// A null player is a valid argument and gives a session with nothing to play it. The selected
// subtitle is "off", the same ID the tests give their "Off" option, so that row becomes current
// once the options are filled in.
LocalPlaybackPanelInputs inputsWith(std::shared_ptr<LocalPlayer> player) {
    LocalPlaybackPanelInputs inputs;
    inputs.session = {QUuid::createUuid(), u"Movie.mkv"_s, u"Movie"_s,
                      QUrl(u"http://127.0.0.1:1/api/files/stream?name=Movie.mkv"_s)};
    inputs.player = std::move(player);
    inputs.selectedSubtitleID = u"off"_s;
    return inputs;
}

ExternalPlayerPrompt prompt(bool vlcAvailable) {
    return {QUrl(u"http://127.0.0.1:1/api/files/stream?name=Movie.mkv"_s), u"Movie.mkv"_s,
            u"Movie"_s, vlcAvailable};
}

// Joins shown text and stored ID as "text=id", for example "Off=off", so one list comparison
// covers order, labels and IDs together.
QStringList entries(const QComboBox& picker) {
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i)
        texts << picker.itemText(i) + u'=' + picker.itemData(i).toString();
    return texts;
}

// Every text the widget and its children show.
QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if root were shown, so a label inside a
        // hidden section is left out even though its own hidden flag is not set.
        if (label->isVisibleTo(&root))
            texts << label->text();
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // Tooltips count as shown text too. A button with neither contributes empty strings, which
        // do no harm to the contains checks made on the list.
        if (button->isVisibleTo(&root))
            texts << button->text() << button->toolTip();
    }
    return texts;
}

// A panel in a window of its own, the size the library panel gives it.
struct ShownPanel {
    ShownPanel() {
        window.resize(720, 520);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(&panel);
        // The stretch takes up the spare height, so the panel stays at the top at its own height
        // instead of being pulled to fill the window.
        column->addStretch(1);
        window.show();
    }
    // The layout made the window the panel's parent, but the panel is a member, not a heap object.
    // Detaching it first means the window can never try to delete it, even if the two members are
    // reordered.
    ~ShownPanel() { panel.setParent(nullptr); }

    QWidget window;
    LocalPlaybackPanel panel;
};

// A model with a paired TV that streams anything and a player the test drives.
struct SlotFixture {
    // The order of the members matters here. The player is declared before t, so it exists when t
    // is built from it. The window comes after t, so it is destroyed first and takes the slot with
    // it while the model is still alive.
    SlotFixture() : player(std::make_shared<FakeLocalPlayer>()), t(player) {
        // On failure QVERIFY returns from the constructor, which leaves slot null and the window
        // empty.
        QVERIFY(tv.listen());
        t.selectTV(tv);
        // Sets the paired state directly on the model, so no pairing exchange with the fake TV is
        // needed.
        ModelTestAccess::set(t.model->isControlPaired, true);
        tv.setRoute("GET", kStreamPath, [](const RecordedRequest& request) {
            return RangeReply::forBody(request, 1000, FakeReply::generatedBytes);
        });
        tv.setRoute("POST", kPlaybackPath, FakeReply::empty(204));
        window.resize(720, 600);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The layout gives the slot to the window, which deletes it. The raw pointer in the
        // fixture is only for access.
        slot = new LocalPlaybackSlot(t.model);
        column->addWidget(slot);
        column->addStretch(1);
        window.show();
    }
    // Waits for the start task to finish, then lets the slot catch up with the model. Anything the
    // fake player should offer, such as its media groups, is set before this call.
    void start() {
        awaitTask(t.model->startLocalPlayback(u"Movie.mkv"_s, u"Tom & Jerry"_s, std::nullopt));
        settle();
    }
    // Handling one event can post another, so a single pass may stop halfway through a chain of
    // updates. Three passes are a fixed number and not a wait: changes that depend on a timer or
    // the network need a QTRY macro instead.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The commands the TV's playback endpoint received, leaving out the polls.
    QStringList playbackCommands() const {
        QStringList sent;
        for (const QByteArray& query : postedQueries(tv, kPlaybackPath))
            sent << QString::fromLatin1(query);
        return sent;
    }

    FakeTV tv;
    std::shared_ptr<FakeLocalPlayer> player;
    TestModel t;
    QWidget window;
    LocalPlaybackSlot* slot = nullptr;
};

} // namespace

// Makes the type known to Qt's meta-type system, through which the test table below stores its
// errorMessage column and QFETCH reads it back. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class LocalPlaybackPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test. Naming the style keeps sizes and looks from
    // depending on the desktop's default.
    void initTestCase() {
        useTemporarySettings();
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    }

    void theHeaderShowsTheTitleAsTextAndAsksForTVAndClose() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        // Markup, an ampersand and a line break in one title: the tags must appear literally, and
        // the accessible name must carry a space where the break was.
        inputs.session.displayTitle = u"<b>Tom & Jerry</b>\nPart 2"_s;
        shown.panel.setInputs(inputs);

        auto* title = child<QLabel>(shown.panel, u"localPlaybackTitle"_s);
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->accessibleName(), u"<b>Tom & Jerry</b> Part 2"_s);
        QVERIFY(visibleTexts(shown.panel).contains(u"Playing on this computer"_s));

        // The panel only announces the requests. No model is connected here, so the counts show
        // which button raised which signal, and that asking for the TV does not also ask to close.
        QSignalSpy playOnTV(&shown.panel, &LocalPlaybackPanel::playOnTVRequested);
        QSignalSpy close(&shown.panel, &LocalPlaybackPanel::closeRequested);
        auto* playOnTVButton = child<QAbstractButton>(shown.panel, u"playOnTV"_s);
        auto* closeButton = child<QAbstractButton>(shown.panel, u"closeLocalPlayback"_s);
        QVERIFY(playOnTVButton && closeButton);
        QCOMPARE(playOnTVButton->text(), u"Play on TV"_s);
        QCOMPARE(closeButton->text(), u"Close"_s);
        QTest::mouseClick(playOnTVButton, Qt::LeftButton);
        QCOMPARE(playOnTV.count(), 1);
        QCOMPARE(close.count(), 0);
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QCOMPARE(close.count(), 1);
    }

    // A long title is cut at its end rather than widening the panel.
    void aLongTitleIsElided() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        // 400 wide letters can't fit a 720 pixel window. The events must run before the check,
        // since the room for the title is known only after the layout has been applied.
        inputs.session.displayTitle = QString(400, u'W');
        shown.panel.setInputs(inputs);
        QCoreApplication::processEvents();
        auto* title = child<QLabel>(shown.panel, u"localPlaybackTitle"_s);
        QVERIFY(title->text().endsWith(u'…'));
        QVERIFY(shown.panel.width() <= shown.window.width());
    }

    void thePlayerAreaShowsOnlyWithAPlayer() {
        ShownPanel shown;
        shown.panel.setInputs(inputsWith(nullptr));
        // The area is found while hidden and the same pointer is used after the second setInputs,
        // so the test also relies on the area being shown again and not rebuilt.
        auto* area = child<QWidget>(shown.panel, u"playerArea"_s);
        QVERIFY(area);
        QVERIFY(area->isHidden());

        shown.panel.setInputs(inputsWith(std::make_shared<FakeLocalPlayer>()));
        QVERIFY(area->isVisible());
        QCOMPARE(area->minimumHeight(), 220);
        QCOMPARE(area->maximumHeight(), 340);
        QCoreApplication::processEvents();
        QVERIFY(area->height() >= 220 && area->height() <= 340);
        // A player that draws no pictures gets a black surface, not a GL view.
        QVERIFY(!shown.panel.playerView()->videoFrame());
    }

    // A redraw with the same player leaves the view (and what plays) alone;
    // a new player replaces it in the same view.
    void theSamePlayerIsKeptAcrossRedraws() {
        ShownPanel shown;
        auto first = std::make_shared<FakeLocalPlayer>();
        LocalPlaybackPanelInputs inputs = inputsWith(first);
        shown.panel.setInputs(inputs);
        PlayerView* view = shown.panel.playerView();
        // The surface's address serves as identity: if the view set its player up afresh on a
        // redraw, a different widget could appear under this name.
        QWidget* surface = child<QWidget>(*view, u"videoSurface"_s);
        // Changes an input that has nothing to do with the player, so the second setInputs is a
        // real redraw and not a repeat of identical values.
        inputs.subtitleOptions = {{u"off"_s, u"Off"_s}};
        shown.panel.setInputs(inputs);
        QCOMPARE(child<QWidget>(*view, u"videoSurface"_s), surface);

        auto second = std::make_shared<FakeLocalPlayer>();
        inputs.player = second;
        shown.panel.setInputs(inputs);
        QCOMPARE(shown.panel.playerView(), view);
        QCOMPARE(view->player(), std::shared_ptr<LocalPlayer>(second));
    }

    // A prompt decides whether the overlay shows, and the error message decides what it says. A
    // missing or empty message falls back to the general "not supported" text and drops the
    // warning symbol. An error without a prompt shows no overlay.
    void theOverlayOffersWhatCanBeDone_data() {
        QTest::addColumn<bool>("hasPrompt");
        QTest::addColumn<std::optional<QString>>("errorMessage");
        QTest::addColumn<bool>("vlcAvailable");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("warning");

        const QString decodeFailure =
            u"The built-in player could not decode this stream. Open in VLC or use Play on TV."_s;
        const QString unsupported = u"This format is not supported by the built-in player."_s;
        QTest::newRow("decode failure, VLC")
            << true << std::optional(decodeFailure) << true << decodeFailure << true;
        QTest::newRow("decode failure, no VLC")
            << true << std::optional(decodeFailure) << false << decodeFailure << true;
        QTest::newRow("markup in the message") << true << std::optional(u"<b>bad</b> &amp;"_s)
                                               << true << u"<b>bad</b> &amp;"_s << true;
        QTest::newRow("prompt without message")
            << true << std::optional<QString>() << true << unsupported << false;
        // This optional holds a value, but the string in it is empty. That differs from the row
        // above, where the optional itself is empty, yet both must give the same result.
        QTest::newRow("prompt with an empty message")
            << true << std::optional(QString()) << false << unsupported << false;
        // The test returns early when there is no prompt, so the last three columns of this row
        // are fillers that are not compared.
        QTest::newRow("probe error, no prompt")
            << false << std::optional(u"Could not reach stream endpoint: timed out"_s) << true
            << QString() << false;
    }
    void theOverlayOffersWhatCanBeDone() {
        QFETCH(bool, hasPrompt);
        QFETCH(std::optional<QString>, errorMessage);
        QFETCH(bool, vlcAvailable);
        QFETCH(QString, message);
        QFETCH(bool, warning);

        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        inputs.errorMessage = errorMessage;
        if (hasPrompt)
            inputs.externalPrompt = prompt(vlcAvailable);
        shown.panel.setInputs(inputs);

        auto* overlay = child<QWidget>(shown.panel, u"unsupportedFormatOverlay"_s);
        QVERIFY(overlay);
        QCOMPARE(overlay->isVisible(), hasPrompt);
        if (!hasPrompt)
            return;
        auto* text = child<QLabel>(*overlay, u"overlayMessage"_s);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->text(), message);
        const QStringList shownTexts = visibleTexts(*overlay);
        // The button and the install hint exclude each other: whichever way vlcAvailable goes,
        // exactly one of them must be on show.
        QCOMPARE(shownTexts.contains(u"Open in VLC"_s), vlcAvailable);
        QCOMPARE(shownTexts.contains(u"Install VLC to play this format."_s), !vlcAvailable);
        // The warning symbol is the one label without text.
        const auto labels = overlay->findChildren<QLabel*>();
        const bool symbolShown = std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            return label->text().isEmpty() && label->isVisibleTo(overlay);
        });
        QCOMPARE(symbolShown, warning);
        // The overlay lies over the foot of the picture, inside it.
        QCoreApplication::processEvents();
        // pictureRect is in the view's own coordinates, while the overlay's geometry is in those
        // of its parent. Shifting by the view's position brings the two together.
        const QRect picture =
            shown.panel.playerView()->pictureRect().translated(shown.panel.playerView()->pos());
        QTRY_VERIFY(picture.contains(overlay->geometry()));
        // The overlay slides into place, so its final position is polled for. It rests 14 pixels
        // above the lower edge: a picture whose bottom is 300 puts the overlay's bottom at 286.
        QTRY_COMPARE(overlay->geometry().bottom(), picture.bottom() - 14);

        if (vlcAvailable) {
            QSignalSpy openInVlc(&shown.panel, &LocalPlaybackPanel::openInVlcRequested);
            QTest::mouseClick(child<QAbstractButton>(*overlay, u"openInVlc"_s), Qt::LeftButton);
            QCOMPARE(openInVlc.count(), 1);
        }
    }

    // The overlay leaves the way it came once the prompt goes, and comes back
    // with the next one.
    void theOverlayLeavesAndReturns() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        inputs.externalPrompt = prompt(true);
        shown.panel.setInputs(inputs);
        auto* overlay = child<QWidget>(shown.panel, u"unsupportedFormatOverlay"_s);
        QVERIFY(overlay->isVisible());
        inputs.externalPrompt.reset();
        shown.panel.setInputs(inputs);
        // Still visible directly after the prompt is gone, because leaving takes time. Hiding it
        // at once would fail here, and never hiding it would fail on the next line.
        QVERIFY(overlay->isVisible());
        QTRY_VERIFY(overlay->isHidden());
        // The second prompt differs from the first in vlcAvailable, and the overlay must be
        // visible as soon as setInputs returns, not after a delay.
        inputs.externalPrompt = prompt(false);
        shown.panel.setInputs(inputs);
        QVERIFY(overlay->isVisible());
    }

    // No text on screen names another platform.
    void noTextNamesAnotherPlatform() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        // The overlay's wording depends on whether VLC is available, so both variants are
        // searched. The match is case-sensitive and finds the letters inside longer words too.
        for (const bool vlc : {true, false}) {
            inputs.externalPrompt = prompt(vlc);
            shown.panel.setInputs(inputs);
            for (const QString& text : visibleTexts(shown.panel))
                QVERIFY2(!text.contains(u"Mac"_s), qPrintable(text));
        }
    }

    void thePickersShowTheOptionsAndReportOnlyTheUsersChoice() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        shown.panel.setInputs(inputs);
        auto* subtitles = child<QComboBox>(shown.panel, u"subtitlePicker"_s);
        auto* audio = child<QComboBox>(shown.panel, u"audioPicker"_s);
        QVERIFY(subtitles && audio);
        // Before the item is ready there is nothing to choose.
        QCOMPARE(subtitles->count(), 0);
        // The two pickers treat an empty list differently: the subtitle picker stays on show,
        // while the audio picker is hidden until it has options.
        QVERIFY(subtitles->isVisible());
        QVERIFY(audio->isHidden());
        QCOMPARE(subtitles->minimumWidth(), 220);
        QCOMPARE(subtitles->maximumWidth(), 320);

        QSignalSpy subtitleChoices(&shown.panel, &LocalPlaybackPanel::selectSubtitleRequested);
        QSignalSpy audioChoices(&shown.panel, &LocalPlaybackPanel::selectAudioRequested);
        inputs.subtitleOptions = {{u"off"_s, u"Off"_s},
                                  {u"subtitle-0-Tom & Jerry"_s, u"Tom & Jerry"_s},
                                  {u"subtitle-1-<i>x</i>"_s, u"<i>x</i>"_s}};
        // Two tracks share the label "English", so the label can't identify the choice. Only the
        // ID, which includes the index, tells them apart.
        inputs.audioOptions = {{u"audio-0-English"_s, u"English"_s},
                               {u"audio-1-English"_s, u"English"_s}};
        inputs.selectedSubtitleID = u"subtitle-1-<i>x</i>"_s;
        inputs.selectedAudioID = u"audio-1-English"_s;
        shown.panel.setInputs(inputs);
        QCOMPARE(entries(*subtitles),
                 (QStringList{u"Off=off"_s, u"Tom & Jerry=subtitle-0-Tom & Jerry"_s,
                              u"<i>x</i>=subtitle-1-<i>x</i>"_s}));
        // The ID contains 1 but the row is 2, because "Off" takes row 0 and pushes the real
        // subtitles down by one.
        QCOMPARE(subtitles->currentIndex(), 2);
        QVERIFY(audio->isVisible());
        QCOMPARE(audio->currentIndex(), 1);
        // A refresh that moves the selection is no choice of the user's.
        inputs.selectedSubtitleID = u"off"_s;
        shown.panel.setInputs(inputs);
        QCOMPARE(subtitles->currentIndex(), 0);
        QCOMPARE(subtitleChoices.count(), 0);
        QCOMPARE(audioChoices.count(), 0);

        // QComboBox emits activated for a user's choice and not when code moves the selection, so
        // emitting it by hand stands in for a pick. Row 1 must be reported as the ID stored there,
        // not as a number or label.
        emit subtitles->activated(1);
        QCOMPARE(subtitleChoices.count(), 1);
        QCOMPARE(subtitleChoices.last().at(0).toString(), u"subtitle-0-Tom & Jerry"_s);
        emit audio->activated(0);
        QCOMPARE(audioChoices.last().at(0).toString(), u"audio-0-English"_s);

        inputs.audioOptions.clear();
        shown.panel.setInputs(inputs);
        QVERIFY(audio->isHidden());
    }

    void theTransportControlsDriveThePlayer() {
        ShownPanel shown;
        auto player = std::make_shared<FakeLocalPlayer>();
        // The labels drop fractions: 61.2 seconds reads "01:01" and 5400.5 reads "1:30:00", with
        // the hour shown only when there is one. The slider keeps them, as it counts milliseconds.
        player->duration = 5400.5;
        player->timeSeconds = 61.2;
        shown.panel.setInputs(inputsWith(player));
        PlayerView& view = *shown.panel.playerView();
        QCoreApplication::processEvents();
        QCOMPARE(child<QLabel>(view, u"elapsedTime"_s)->text(), u"01:01"_s);
        QCOMPARE(child<QLabel>(view, u"totalTime"_s)->text(), u"1:30:00"_s);

        auto* playPause = child<QAbstractButton>(view, u"playPauseButton"_s);
        QCOMPARE(playPause->accessibleName(), u"Play"_s);
        QTest::mouseClick(playPause, Qt::LeftButton);
        QVERIFY(player->playing);
        // The player changes at once, but the button's name follows the player's reported state,
        // so it is polled for.
        QTRY_COMPARE(playPause->accessibleName(), u"Pause"_s);
        // Space on the picture toggles, while the picture has the focus.
        auto* surface = child<QWidget>(view, u"videoSurface"_s);
        QCOMPARE(surface->focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(surface, Qt::Key_Space);
        QVERIFY(!player->playing);

        auto* position = child<QSlider>(view, u"positionSlider"_s);
        QCOMPARE(position->maximum(), 5'400'500);
        // Setting the value from outside counts as a user's move: 2'700'000 milliseconds becomes
        // one seek to 2700.0 seconds, shown as "45:00".
        position->setValue(2'700'000);
        QCOMPARE(player->seeks, QList<double>{2700.0});
        QTRY_COMPARE(child<QLabel>(view, u"elapsedTime"_s)->text(), u"45:00"_s);
        // The player's own progress moves the slider without seeking.
        player->timeSeconds = 2701;
        player->reportPlaybackState();
        QTRY_COMPARE(position->value(), 2'701'000);
        // Still the one seek from before. If progress reports fed back through the slider as
        // seeks, playback would keep jumping to where it already is.
        QCOMPARE(player->seeks.size(), 1);

        auto* mute = child<QAbstractButton>(view, u"muteButton"_s);
        QTest::mouseClick(mute, Qt::LeftButton);
        QVERIFY(player->muted);
        QTRY_COMPARE(mute->accessibleName(), u"Unmute"_s);
        // Volume uses the same scale on both sides, so 35 on the slider is 35.0 in the player,
        // with no conversion to a fraction.
        child<QSlider>(view, u"volumeSlider"_s)->setValue(35);
        QCOMPARE(player->volumeLevel, 35.0);
    }

    // Unknown or absurd times show as zero and never overflow the slider.
    void unknownTimesShowAsZero_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("nothing known") << nan << nan << 0 << 0;
        QTest::newRow("negative") << -5.0 << -1.0 << 0 << 0;
        // The position is capped at the duration: 12 seconds into a 10 second item gives 10'000
        // for both maximum and value.
        QTest::newRow("past the end") << 10.0 << 12.0 << 10'000 << 10'000;
        // An infinite duration counts as unknown, so the maximum is 0, and the valid position of 3
        // seconds is held to 0 with it.
        QTest::newRow("endless") << inf << 3.0 << 0 << 0;
        // In milliseconds both numbers are far beyond the int range of about 2.1 billion, so each
        // must stop at the largest int instead of wrapping round.
        QTest::newRow("longer than an int")
            << 1e12 << 1e11 << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
    }
    void unknownTimesShowAsZero() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(int, maximum);
        QFETCH(int, value);
        auto player = std::make_shared<FakeLocalPlayer>();
        player->duration = duration;
        player->timeSeconds = position;
        PlayerView view;
        view.setPlayer(player);
        auto* slider = child<QSlider>(view, u"positionSlider"_s);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
        // Giving the view a player moves the slider's range and value, and none of that may reach
        // the player as a seek.
        QVERIFY(player->seeks.isEmpty());
    }

    // Full screen shows the player alone in the whole window, without moving
    // it to another parent, and Escape or the button puts everything back.
    void fullScreenShowsThePlayerAloneAndComesBack() {
        ShownPanel shown;
        auto* sibling = new QLabel(u"Library"_s);
        // The sibling stands for the rest of the library window. The layout hands it to the
        // window, which deletes it. A widget added to a window already on screen appears only once
        // events run, hence the polling below.
        shown.window.layout()->addWidget(sibling);
        shown.panel.setInputs(inputsWith(std::make_shared<FakeLocalPlayer>()));
        QTRY_VERIFY(sibling->isVisible());
        PlayerView* view = shown.panel.playerView();
        QWidget* parentBefore = view->parentWidget();
        auto* area = child<QWidget>(shown.panel, u"playerArea"_s);
        auto* button = child<QAbstractButton>(*view, u"fullScreenButton"_s);

        // Leaves by Escape in the first round and by the button in the second. Entering again also
        // proves that the first exit restored enough for full screen to work once more.
        for (const bool byEscape : {true, false}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(view->isFullScreen());
            QVERIFY(shown.window.windowState() & Qt::WindowFullScreen);
            QCOMPARE(view->parentWidget(), parentBefore);
            QVERIFY(sibling->isHidden());
            QVERIFY(child<QWidget>(shown.panel, u"localPlaybackTitle"_s)->isHidden());
            // The usual limit of 340 has to be lifted for the player to fill the screen, and it
            // must be back after leaving.
            QCOMPARE(area->maximumHeight(), QWIDGETSIZE_MAX);
            QCOMPARE(button->accessibleName(), u"Exit Full Screen"_s);

            if (byEscape)
                QTest::keyClick(child<QWidget>(*view, u"videoSurface"_s), Qt::Key_Escape);
            else
                QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!view->isFullScreen());
            QVERIFY(!(shown.window.windowState() & Qt::WindowFullScreen));
            QVERIFY(sibling->isVisible());
            QVERIFY(child<QWidget>(shown.panel, u"localPlaybackTitle"_s)->isVisible());
            QCOMPARE(area->maximumHeight(), 340);
            QCOMPARE(button->accessibleName(), u"Full Screen"_s);
        }
    }

    void aScreenshotWithTheOverlay() {
        ShownPanel shown;
        LocalPlaybackPanelInputs inputs = inputsWith(std::make_shared<FakeLocalPlayer>());
        inputs.session.displayTitle = u"Holiday in the Mountains"_s;
        inputs.errorMessage =
            u"The built-in player could not decode this stream. Open in VLC or use Play on TV."_s;
        inputs.externalPrompt = prompt(true);
        inputs.subtitleOptions = {{u"off"_s, u"Off"_s}, {u"subtitle-0-English"_s, u"English"_s}};
        inputs.audioOptions = {{u"audio-0-English"_s, u"English"_s}};
        inputs.selectedAudioID = u"audio-0-English"_s;
        shown.panel.setInputs(inputs);
        auto* overlay = child<QWidget>(shown.panel, u"unsupportedFormatOverlay"_s);
        // Once the overlay has risen into place.
        QTRY_COMPARE(overlay->geometry().bottom(),
                     shown.panel.playerView()->pictureRect().bottom() - 14 +
                         shown.panel.playerView()->y());
        // The overlay has its final position by now; the extra pause lets any remaining drawing
        // finish before the picture is taken.
        QTest::qWait(300);
        QVERIFY(saveScreenshot(shown.panel.grab().toImage(), u"local_playback_panel_overlay"_s));
    }

    // --- The slot in the library panel ------------------------------------

    void theSlotShowsThePanelWhileASessionLasts() {
        SlotFixture f;
        f.settle();
        QVERIFY(f.slot->isHidden());
        QCOMPARE(f.slot->parentWidget(), &f.window);

        f.start();
        QVERIFY(f.slot->isVisible());
        LocalPlaybackPanel* panel = f.slot->panel();
        // The slot must pass on the model's own session and the very player the model was built
        // with, not copies made from other data.
        QCOMPARE(panel->inputs().session, *f.t.model->localPlaybackSession());
        QCOMPARE(panel->inputs().player, std::shared_ptr<LocalPlayer>(f.player));
        QCOMPARE(child<QLabel>(*panel, u"localPlaybackTitle"_s)->accessibleName(),
                 u"Tom & Jerry"_s);
        // Inset 14 from the sides and 12 from the top, with a line below.
        const QRect inSlot = panel->geometry();
        QCOMPARE(inSlot.left(), 14);
        // QRect::right() is the last column inside the rectangle, hence the extra 1. In a slot 720
        // wide, a right edge of 705 gives 719 - 705 = 14.
        QCOMPARE(f.slot->width() - 1 - inSlot.right(), 14);
        QCOMPARE(inSlot.top(), 12);
        const auto lines = f.slot->findChildren<QFrame*>();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](QFrame* line) {
            return line->frameShape() == QFrame::HLine && line->y() > inSlot.bottom();
        }));

        // The options appear once the player reports that it is ready. This fake player was given
        // no media groups, so "Off" is the only entry.
        f.player->reportStatus(LocalPlayerItemStatus::readyToPlay);
        f.settle();
        QCOMPARE(entries(*child<QComboBox>(*panel, u"subtitlePicker"_s)),
                 QStringList{u"Off=off"_s});

        QTest::mouseClick(child<QAbstractButton>(*panel, u"closeLocalPlayback"_s), Qt::LeftButton);
        // The model ends the session during the click itself, while the slot hides only after the
        // events have run.
        QVERIFY(!f.t.model->localPlaybackSession());
        f.settle();
        QVERIFY(f.slot->isHidden());
        QVERIFY(!f.player->playing);
    }

    void theSlotPassesTheChoicesToTheModel() {
        SlotFixture f;
        f.player->legible = LocalMediaGroup{{u"English"_s, u"French"_s}, std::nullopt};
        f.player->audible = LocalMediaGroup{{u"Stereo"_s, u"Surround"_s}, 0};
        f.start();
        f.player->reportStatus(LocalPlayerItemStatus::readyToPlay);
        f.settle();
        LocalPlaybackPanel* panel = f.slot->panel();
        auto* subtitles = child<QComboBox>(*panel, u"subtitlePicker"_s);
        auto* audio = child<QComboBox>(*panel, u"audioPicker"_s);
        // "Off" plus the two legible options makes three rows.
        QCOMPARE(subtitles->count(), 3);
        QVERIFY(audio->isVisible());

        // Row 2 is the second subtitle, so after taking off the "Off" row the player must receive
        // index 1. The audio picker has no such row, and its row 1 is index 1 directly.
        emit subtitles->activated(2);
        QCOMPARE(f.t.model->selectedLocalSubtitleID(), u"subtitle-1-French"_s);
        QCOMPARE(f.player->legibleSelections, (QList<std::optional<qsizetype>>{1}));
        emit audio->activated(1);
        QCOMPARE(f.t.model->selectedLocalAudioID(), u"audio-1-Surround"_s);
        f.settle();
        // Emitting activated does not move the combo box by itself, so these rows can only come
        // from the model's selection travelling back through the slot.
        QCOMPARE(subtitles->currentIndex(), 2);
        QCOMPARE(audio->currentIndex(), 1);
    }

    // A session that ends in full screen gives the window back as it was.
    void aSessionClosedInFullScreenLeavesFullScreen() {
        SlotFixture f;
        auto* sibling = new QLabel(u"Library"_s);
        f.window.layout()->addWidget(sibling);
        f.start();
        QTRY_VERIFY(sibling->isVisible());
        // The pointer is used again after the session has closed, so this test counts on the slot
        // hiding its panel and view and not deleting them.
        PlayerView* view = f.slot->panel()->playerView();
        QTest::mouseClick(child<QAbstractButton>(*view, u"fullScreenButton"_s), Qt::LeftButton);
        QVERIFY(f.window.windowState() & Qt::WindowFullScreen);
        QVERIFY(sibling->isHidden());

        // Closes through the model and not the panel's button, as the header is hidden in full
        // screen. The slot has to notice the end of the session and undo full screen on its own.
        f.t.model->closeLocalPlayback(true);
        f.settle();
        QVERIFY(f.slot->isHidden());
        QVERIFY(!view->isFullScreen());
        QVERIFY(!(f.window.windowState() & Qt::WindowFullScreen));
        QVERIFY(sibling->isVisible());
    }

    // "Play on TV" runs after the click has returned, and hands the video over.
    void playOnTVHandsTheVideoToTheTV() {
        SlotFixture f;
        f.start();
        f.player->timeSeconds = 12.5;
        // Clears what the TV recorded while starting, so the list compared below holds only what
        // the click caused.
        f.tv.clearRequests();
        QTest::mouseClick(child<QAbstractButton>(*f.slot->panel(), u"playOnTV"_s), Qt::LeftButton);
        // The session must outlive the click, so that the panel is not torn down while its own
        // button is still handling the event.
        QVERIFY(f.t.model->localPlaybackSession());
        QTRY_VERIFY(!f.t.model->localPlaybackSession());
        // Order matters: the TV is told to play first and then to seek. The player's 12.5 seconds
        // become 12500 milliseconds, so the film goes on where it was.
        QCOMPARE(f.playbackCommands(), (QStringList{u"command=play&name=Movie.mkv"_s,
                                                    u"command=seek_to&positionMs=12500"_s}));
        f.settle();
        QVERIFY(f.slot->isHidden());
    }
};

// Supplies a main function with a QApplication, which widgets need. The include after it brings in
// the meta-object code for the test class, required because a class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(LocalPlaybackPanelTest)
#include "test_local_playback_panel.moc"
