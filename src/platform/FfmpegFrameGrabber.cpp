#include "platform/FfmpegFrameGrabber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// How far from the time asked for a frame may lie.
constexpr double kToleranceSeconds = 0.25;

// Packets one attempt at a frame may read. Decoding forward from a keyframe needs one per frame:
// this covers a group of pictures of sixteen seconds at 60 frames per second, and a damaged file
// that never yields a frame still ends after it.
constexpr int kPacketBudget = 1000;

// How far before the time asked for a second attempt starts to decode, when seeking straight to
// it yields no frame: longer than the distance between keyframes of ordinary videos, and few
// enough frames for the packet budget.
constexpr double kSeekBacktrackSeconds = 10.0;

// Thumbnails are made a few at a time, so more threads per decoder would only cost memory.
constexpr int kMaxDecoderThreads = 4;

// The demuxers of the containers that uploads accept. Other formats FFmpeg knows, playlists and
// concatenation lists above all, would open the files and URLs named inside them.
constexpr const char* kContainerDemuxers = "mov,matroska,avi,mpegts,flv,asf";

// Real pixel aspect ratios stay within 1:2 and 2:1; ratios beyond these come from damaged
// headers and would stretch a frame into a huge picture.
constexpr double kMaxPixelAspect = 4.0;

// Beyond this a time in stream ticks no longer fits FFmpeg's 64-bit timestamps.
constexpr double kMaxTicks = 0x1p62;

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// FFmpeg reports what it finds wrong with a file ("moov atom not found") on standard error, line
// by line. A file that yields no thumbnail is an ordinary outcome here, told by the result, and the
// program writes no log lines but its own two. Set once, from whichever thread opens a file first.
void silenceLibraryLog() {
    static std::once_flag silenced;
    std::call_once(silenced, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Only an absolute path names a file unambiguously: FFmpeg would read "concat:...",
// "http://..." or "pipe:0" as protocols, and a NUL would cut the name short.
bool isPlainLocalFile(const QString& path) {
    return QDir::isAbsolutePath(path) && !path.contains(QChar(u'\0')) && QFileInfo(path).isFile();
}

AVDictionary* openOptions() {
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "protocol_whitelist", "file", 0) < 0 ||
        av_dict_set(&options, "format_whitelist", kContainerDemuxers, 0) < 0) {
        av_dict_free(&options);
        return nullptr;
    }
    return options;
}

const int32_t* displayMatrix(const AVStream& stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

// The display matrix maps stored pixels onto the screen. Each of its orthogonal forms is a flip
// of the rows, when it mirrors, followed by a turn; turns by other angles are rounded to the
// nearest quarter.
QImage turnedUpright(const QImage& image, const int32_t* matrix) {
    if (!matrix)
        return image;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise))
        return image;
    const bool mirrors = double(matrix[0]) * matrix[4] - double(matrix[1]) * matrix[3] < 0;
    const QImage unmirrored = mirrors ? image.mirrored(false, true) : image;
    const int quarterTurns = (int(std::lround(-counterClockwise / 90.0)) % 4 + 4) % 4;
    if (quarterTurns == 0)
        return unmirrored;
    return unmirrored.transformed(QTransform().rotate(90.0 * quarterTurns));
}

QSize displaySize(int width, int height, AVRational pixelAspect) {
    double aspect = pixelAspect.num > 0 && pixelAspect.den > 0 ? av_q2d(pixelAspect) : 1.0;
    if (aspect > kMaxPixelAspect || aspect < 1.0 / kMaxPixelAspect)
        aspect = 1.0;
    return {std::max(1, int(std::lround(width * aspect))), height};
}

// swscale writes fastest, and without complaint, to rows aligned for its vector code.
QImage alignedImage(QSize size) {
    const qsizetype stride = FFALIGN(qsizetype(size.width()) * 3, 64);
    auto* pixels = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(size.height())));
    if (!pixels)
        return {};
    return QImage(pixels, size.width(), size.height(), stride, QImage::Format_RGB888, av_free,
                  pixels);
}

// The decoder knows the matrix and range of its pixels; swscale would otherwise assume BT.601 in
// limited range. Sources without such details (RGB ones) keep swscale's own settings, and so does
// a scaler that refuses them: either still converts.
void useFrameColorimetry(SwsContext* scaler, const AVFrame& frame) {
    int* sourceCoefficients = nullptr;
    int* targetCoefficients = nullptr;
    int sourceFullRange = 0;
    int targetFullRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler, &sourceCoefficients, &sourceFullRange, &targetCoefficients,
                                 &targetFullRange, &brightness, &contrast, &saturation) < 0)
        return;
    if (frame.color_range == AVCOL_RANGE_JPEG)
        sourceFullRange = 1;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(frame.colorspace), sourceFullRange,
                             targetCoefficients, targetFullRange, brightness, contrast, saturation);
}

QImage rgbImage(const AVFrame& frame, QSize size) {
    const std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), size.width(),
                       size.height(), AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    QImage image = alignedImage(size);
    if (!scaler || image.isNull())
        return {};
    useFrameColorimetry(scaler.get(), frame);
    uint8_t* const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
        size.height())
        return {};
    return image;
}

} // namespace

// The frame nearest a target time among those the decoder puts out, which come in presentation
// order: once one reaches the target, the later ones can only be farther.
class FfmpegFrameGrabber::NearestFrame {
public:
    explicit NearestFrame(double target) : target_(target) {}

    // Takes the frame's data when it is the nearest within the tolerance so far.
    void offer(AVFrame& frame, double seconds) {
        const double distance = std::abs(seconds - target_);
        if (distance <= kToleranceSeconds && distance < bestDistance_ && holdNewFrame()) {
            av_frame_move_ref(best_.get(), &frame);
            bestDistance_ = distance;
        }
        if (seconds >= target_)
            settled_ = true;
    }

    bool isSettled() const { return settled_; }
    FramePtr take() { return std::move(best_); }

private:
    bool holdNewFrame() {
        if (best_)
            av_frame_unref(best_.get());
        else
            best_.reset(av_frame_alloc());
        return bool(best_);
    }

    double target_;
    double bestDistance_ = std::numeric_limits<double>::infinity();
    bool settled_ = false;
    FramePtr best_;
};

FfmpegFrameGrabber::FfmpegFrameGrabber(const QString& localPath) {
    silenceLibraryLog();
    if (!open(localPath)) {
        stream_ = nullptr;
        decoder_.reset();
        format_.reset();
    }
}

FfmpegFrameGrabber::~FfmpegFrameGrabber() = default;

double FfmpegFrameGrabber::durationSeconds() const {
    if (!decoder_)
        return kNotANumber;
    if (format_->duration != AV_NOPTS_VALUE)
        return double(format_->duration) / AV_TIME_BASE;
    if (stream_->duration != AV_NOPTS_VALUE)
        return double(stream_->duration) * av_q2d(stream_->time_base);
    return kNotANumber;
}

QImage FfmpegFrameGrabber::frameNear(double seconds) {
    if (!decoder_ || !std::isfinite(seconds))
        return {};
    FramePtr frame = decodeNearest(seconds, seconds);
    // Transport streams seek by timestamp to whatever packet lies there, often past the keyframe
    // that the frames after it need; decoding from a while before reaches one.
    if (!frame && seconds > 0)
        frame = decodeNearest(std::max(seconds - kSeekBacktrackSeconds, 0.0), seconds);
    return frame ? uprightImage(*frame) : QImage();
}

bool FfmpegFrameGrabber::open(const QString& localPath) {
    if (!isPlainLocalFile(localPath))
        return false;
    AVDictionary* options = openOptions();
    if (!options)
        return false;
    // The explicit protocol keeps every character of the path part of the file name.
    const QByteArray url = "file:" + QFile::encodeName(localPath);
    AVFormatContext* opened = nullptr;
    const int status = avformat_open_input(&opened, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return false;
    format_.reset(opened);
    return avformat_find_stream_info(format_.get(), nullptr) >= 0 && openVideoDecoder();
}

bool FfmpegFrameGrabber::openVideoDecoder() {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return false;
    AVStream* stream = format_->streams[index];
    // The cover picture of an audio file is no frame of a video.
    if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->time_base.num <= 0 ||
        stream->time_base.den <= 0)
        return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0)
        return false;
    decoder_->pkt_timebase = stream->time_base;
    decoder_->thread_count = std::clamp(QThread::idealThreadCount(), 1, kMaxDecoderThreads);
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0)
        return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i] != stream)
            format_->streams[i]->discard = AVDISCARD_ALL;
    stream_ = stream;
    return true;
}

bool FfmpegFrameGrabber::seekTo(double seconds) {
    const double ticks = std::floor(seconds / av_q2d(stream_->time_base) + startTicks());
    if (!(std::abs(ticks) < kMaxTicks))
        return false;
    if (av_seek_frame(format_.get(), stream_->index, int64_t(ticks), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(decoder_.get());
    return true;
}

FfmpegFrameGrabber::FramePtr FfmpegFrameGrabber::decodeNearest(double seekSeconds,
                                                               double targetSeconds) {
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame || !seekTo(seekSeconds))
        return {};
    NearestFrame nearest(targetSeconds);
    for (int read = 0; read < kPacketBudget && !nearest.isSettled(); ++read) {
        if (av_read_frame(format_.get(), packet.get()) < 0) {
            // The end of the file, or damage that ends it: the decoder gives up what it holds.
            if (avcodec_send_packet(decoder_.get(), nullptr) >= 0)
                receiveFrames(*frame, nearest);
            break;
        }
        // A damaged packet is passed over: the ones after it may still decode.
        const bool accepted = packet->stream_index == stream_->index &&
                              avcodec_send_packet(decoder_.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (accepted)
            receiveFrames(*frame, nearest);
    }
    return nearest.take();
}

void FfmpegFrameGrabber::receiveFrames(AVFrame& frame, NearestFrame& nearest) {
    while (!nearest.isSettled() && avcodec_receive_frame(decoder_.get(), &frame) >= 0) {
        nearest.offer(frame, secondsOf(frame));
        av_frame_unref(&frame);
    }
}

// Times count from the first timestamp of the video stream, as a player shows them.
double FfmpegFrameGrabber::startTicks() const {
    return stream_->start_time == AV_NOPTS_VALUE ? 0.0 : double(stream_->start_time);
}

double FfmpegFrameGrabber::secondsOf(const AVFrame& frame) const {
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE)
        return kNotANumber;
    return (double(frame.best_effort_timestamp) - startTicks()) * av_q2d(stream_->time_base);
}

QImage FfmpegFrameGrabber::uprightImage(AVFrame& frame) {
    const AVRational pixelAspect = av_guess_sample_aspect_ratio(format_.get(), stream_, &frame);
    const QImage image = rgbImage(frame, displaySize(frame.width, frame.height, pixelAspect));
    return image.isNull() ? image : turnedUpright(image, displayMatrix(*stream_));
}

void FfmpegFrameGrabber::FormatCloser::operator()(AVFormatContext* format) const {
    avformat_close_input(&format);
}

void FfmpegFrameGrabber::DecoderFreer::operator()(AVCodecContext* decoder) const {
    avcodec_free_context(&decoder);
}

void FfmpegFrameGrabber::FrameFreer::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
