#pragma once

#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// Small media files for the player tests, made with ffmpeg in a temporary
// folder on first use: a second or two each, 160x120 pictures and mono sound.
class TestMedia {
public:
    static bool ffmpegAvailable();

    // Each is the file's path, or none when ffmpeg is missing or failed.
    // One second of video and audio in MP4.
    std::optional<QString> shortMp4();
    // Two seconds of video in Matroska with two audio tracks (titled
    // "English" with language eng; French by language alone) and two
    // subtitle tracks named the same way, none of them selected by default.
    std::optional<QString> multiTrackMkv();
    // Seconds of H.264 video at the size and 30 frames a second, with AAC
    // sound, in MP4; as a camera or a phone records it.
    std::optional<QString> h264Mp4(QSize size, int seconds);
    // Bytes no player can make sense of, under a video file's name.
    std::optional<QString> undecodable();

private:
    std::optional<QString> make(const QString& name, const QStringList& arguments);
    bool writeFile(const QString& name, const QByteArray& content);

    QTemporaryDir directory_;
};
