// Real mpv drawing into the local playback panel through OpenGL. Needs a
// display with OpenGL (tests/integration/local_video.sh runs it under Xvfb).
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "platform/MpvPlayer.h"
#include "platform/MpvRenderHost.h"
#include "support/AwaitTask.h"
#include "support/Screenshots.h"
#include "support/TestMedia.h"
#include "support/TestModel.h"
#include "views/LocalPlaybackPanel.h"
#include "views/LocalPlaybackSlot.h"
#include "views/PlayerView.h"
#include "views/VideoFrameWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kStreamPath = u"/api/files/stream"_s;
const QString kVideoName = u"clip.mp4"_s;
// Far above what loading and drawing take on a loaded machine.
constexpr int kVideoTimeoutMs = 60000;
// The test picture has dozens of colours; a black or an empty frame has one.
constexpr int kFewestColoursOfAPicture = 16;

int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// A window that shows the model's local playback slot, as the library panel does.
struct SlotWindow {
    explicit SlotWindow(const std::shared_ptr<DwexMacModel>& model) {
        window.resize(720, 560);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        slot = new LocalPlaybackSlot(model);
        column->addWidget(slot);
        column->addStretch(1);
        window.show();
    }
    PlayerView& playerView() const { return *slot->panel()->playerView(); }

    QWidget window;
    LocalPlaybackSlot* slot = nullptr;
};

} // namespace

class LocalVideoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useTemporarySettings();
        if (!TestMedia::ffmpegAvailable())
            QSKIP("ffmpeg is not installed: no test media can be made");
        const std::optional<QString> clip = media_.h264Mp4(QSize(320, 240), 20);
        QVERIFY2(clip, "ffmpeg could not make the test video");
        tv_.setRoute("GET", kStreamPath, [path = *clip](const RecordedRequest& request) {
            return RangeReply::forFile(request, path);
        });
        QVERIFY(tv_.listen());
    }

    void init() {
        clearSettings();
        player_ = MpvPlayer::create(MpvOutputs{"libmpv", "null"});
        QVERIFY(player_);
        QVERIFY2(player_->renderHost(), "no OpenGL render context for mpv on this display");
        t_ = std::make_unique<TestModel>(player_);
        t_->selectTV(tv_);
        ModelTestAccess::set(t_->model->isControlPaired, true);
    }
    void cleanup() {
        t_.reset();
        player_.reset();
    }

    // The very case that shows no picture when the render context comes after
    // the item: the model loads the item before the panel exists.
    void theVideoShowsAndShowsAgainAfterCloseAndReopen() {
        SlotWindow shown(t_->model);
        start();
        QTRY_VERIFY(shown.slot->isVisible());
        expectMovingPictures(shown, u"local_video_first"_s);

        QTest::mouseClick(child<QAbstractButton>(*shown.slot, u"closeLocalPlayback"_s),
                          Qt::LeftButton);
        QVERIFY(!t_->model->localPlaybackSession());
        QTRY_VERIFY(shown.slot->isHidden());

        start();
        QTRY_VERIFY(shown.slot->isVisible());
        expectMovingPictures(shown, u"local_video_reopened"_s);
    }

    // A second window on the same model draws the same frames from its own
    // OpenGL context.
    void aSecondWindowShowsTheVideoToo() {
        SlotWindow first(t_->model);
        SlotWindow second(t_->model);
        start();
        expectMovingPictures(first, u"local_video_window_1"_s);
        expectMovingPictures(second, u"local_video_window_2"_s);
    }

    void theTransportControlsPauseAndSeekThePlayer() {
        SlotWindow shown(t_->model);
        start();
        PlayerView& view = shown.playerView();
        QTRY_VERIFY_WITH_TIMEOUT(player_->currentTimeSeconds() > 0, kVideoTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(player_->durationSeconds()), kVideoTimeoutMs);
        QVERIFY(!player_->isPaused());

        auto* playPause = child<QAbstractButton>(view, u"playPauseButton"_s);
        QTest::mouseClick(playPause, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player_->isPaused(), kVideoTimeoutMs);
        QTRY_COMPARE(playPause->accessibleName(), u"Play"_s);

        auto* position = child<QSlider>(view, u"positionSlider"_s);
        QTRY_COMPARE(position->maximum(), int(std::lround(player_->durationSeconds() * 1000)));
        position->setValue(12'000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player_->currentTimeSeconds() - 12.0) < 0.05,
                                 kVideoTimeoutMs);
        QTRY_COMPARE(child<QLabel>(view, u"elapsedTime"_s)->text(), u"00:12"_s);
        QVERIFY(player_->isPaused());

        QTest::mouseClick(playPause, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!player_->isPaused(), kVideoTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(player_->currentTimeSeconds() > 12.1, kVideoTimeoutMs);
    }

private:
    template <class Widget> static Widget* child(const QWidget& parent, const QString& name) {
        auto* found = parent.findChild<Widget*>(name);
        if (!found)
            qWarning("no child named %s", qPrintable(name));
        return found;
    }

    void start() {
        awaitTask(t_->model->startLocalPlayback(kVideoName, u"Clip"_s, std::nullopt));
        QVERIFY(t_->model->localPlaybackSession());
    }

    // New frames reach the window's video view, and what it shows is a picture.
    void expectMovingPictures(SlotWindow& shown, const QString& screenshot) {
        QTRY_VERIFY(shown.slot->isVisible());
        VideoFrameWidget* frame = shown.playerView().videoFrame();
        QVERIFY(frame);
        const quint64 rendered = player_->renderHost()->frameCount();
        const quint64 painted = frame->paintedFrameCount();
        QTRY_VERIFY_WITH_TIMEOUT(player_->renderHost()->frameCount() > rendered + 2,
                                 kVideoTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(frame->paintedFrameCount() > painted, kVideoTimeoutMs);
        const QImage picture = frame->grabFramebuffer();
        QVERIFY(!picture.isNull());
        saveScreenshot(shown.window.grab().toImage(), screenshot);
        const int colours = colourCount(picture);
        QVERIFY2(colours >= kFewestColoursOfAPicture,
                 qPrintable(u"the view shows %1 colours"_s.arg(colours)));
    }

    TestMedia media_;
    FakeTV tv_;
    std::shared_ptr<MpvPlayer> player_;
    std::unique_ptr<TestModel> t_;
};

int main(int argc, char* argv[]) {
    // The player's frames are drawn on a context of its own and read from the views'.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    LocalVideoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_local_video.moc"
