#pragma once

#include <QImage>
#include <QString>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;

// Still frames of one local video file, decoded with FFmpeg. Only an absolute path to a regular
// file is opened, through FFmpeg's file protocol and its ordinary video containers alone, so
// that no name and no file content can make it read a URL, a device or a playlist of other
// files. Every request reads a bounded number of packets, so damaged files end in bounded time.
// An instance shares nothing with others: use one per file on any one thread at a time. The first
// one silences FFmpeg's own log for the whole process.
class FfmpegFrameGrabber {
public:
    explicit FfmpegFrameGrabber(const QString& localPath);
    ~FfmpegFrameGrabber();
    FfmpegFrameGrabber(const FfmpegFrameGrabber&) = delete;
    FfmpegFrameGrabber& operator=(const FfmpegFrameGrabber&) = delete;

    // The length of the file in seconds; NaN when the file has no readable video or no length.
    double durationSeconds() const;

    // The decoded frame nearest `seconds` (from the start of the video) that lies at most a
    // quarter second away from it, turned upright and stretched to its pixel aspect ratio. A null
    // image when no frame lies that close or the file cannot be decoded.
    QImage frameNear(double seconds);

private:
    struct FormatCloser {
        void operator()(AVFormatContext* format) const;
    };
    struct DecoderFreer {
        void operator()(AVCodecContext* decoder) const;
    };
    struct FrameFreer {
        void operator()(AVFrame* frame) const;
    };
    using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
    class NearestFrame;

    bool open(const QString& localPath);
    bool openVideoDecoder();
    bool seekTo(double seconds);
    FramePtr decodeNearest(double seekSeconds, double targetSeconds);
    void receiveFrames(AVFrame& frame, NearestFrame& nearest);
    double startTicks() const;
    double secondsOf(const AVFrame& frame) const;
    QImage uprightImage(AVFrame& frame);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, DecoderFreer> decoder_;
    AVStream* stream_ = nullptr;
};
