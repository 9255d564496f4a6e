/*
 * Checks that VideoOutput::of gives an output carrying the player's own mpv handle, and none for a
 * fake player or a null pointer.
 */
#include "platform/MpvPlayer.h"
#include "platform/VideoOutput.h"
#include "support/FakeLocalPlayer.h"

#include <QTest>
#include <clocale>

class VideoOutputTest : public QObject {
    Q_OBJECT
private slots:
    // mpv refuses to create a handle unless LC_NUMERIC is "C", so this must precede
    // MpvPlayer::create.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void mpvDrawsThroughItsOwnHandle() {
        const std::shared_ptr<MpvPlayer> player = MpvPlayer::create(MpvOutputs::none());
        QVERIFY(player);
        const std::optional<VideoOutput> output = VideoOutput::of(player);
        QVERIFY(output);
        QCOMPARE(output->mpvHandle(), player->handle());
    }

    void aPlayerWithoutPicturesHasNoOutput() {
        QVERIFY(!VideoOutput::of(std::make_shared<FakeLocalPlayer>()));
        QVERIFY(!VideoOutput::of(nullptr));
    }
};

QTEST_GUILESS_MAIN(VideoOutputTest)
#include "test_video_output.moc"
