#pragma once

#include "FakeReply.h"
#include "RecordedRequest.h"
#include "TVLibrary.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The TV's own player: the video it shows, whether it plays, where it stands, how fast it runs,
// and which subtitle and audio tracks are on. While it plays, its position runs on with the clock
// at its speed and halts at the end. Commands come as the query items of one request; times are
// milliseconds since 1970, given by the caller.
class TVPlayback {
public:
    // The length of a video whose length the TV was not told.
    static constexpr qint64 defaultDurationMs = 10 * 60 * 1000;
    static constexpr double minSpeed = 0.25;
    static constexpr double maxSpeed = 2.0;

    struct Track {
        QString id;
        QString label;
        QString language;
    };
    // Every video comes with these; no subtitle is on at the start, the first audio track is.
    static const QList<Track>& subtitleTracks();
    static const QList<Track>& audioTracks();

    // The library must outlive this object. `durationsMs` gives the length of the videos it
    // knows by name.
    TVPlayback(const TVLibrary& library, QHash<QString, qint64> durationsMs);

    QJsonObject state(qint64 nowMs) const;
    // The state, or the scripted bytes while a script is set.
    FakeReply stateReply(qint64 nowMs) const;
    // Carries out the command of the query item "command" with its parameters: {"ok":true}, or
    // 400, 404 or 409 with {"ok":false,"error":...} and the state as it was.
    FakeReply command(const RecordedRequest& request, qint64 nowMs);
    // GET answers these bytes as they are, valid JSON or not, in place of the state; commands
    // still act on the real state. None ends the script.
    void scriptStateJson(std::optional<QByteArray> json) { scriptedState_ = std::move(json); }

private:
    struct Loaded {
        QString videoName;
        qint64 durationMs = 0;
        bool playing = true;
        // Where the video stood at `sinceMs`; while playing it has moved on since.
        qint64 positionMs = 0;
        qint64 sinceMs = 0;
        double speed = 1.0;
        std::optional<QString> subtitleId; // none: subtitles off
        QString audioId;
    };
    // None: carried out.
    using Refusal = std::optional<FakeReply>;
    using Command = Refusal (TVPlayback::*)(const RecordedRequest& request, qint64 nowMs);

    struct CommandEntry {
        Command run;
        bool needsVideo; // refused while no video is loaded
    };

    static const QHash<QString, CommandEntry>& commands();
    static qint64 positionAt(const Loaded& loaded, qint64 nowMs);
    static bool hasEnded(const Loaded& loaded, qint64 nowMs);
    void settle(qint64 nowMs);

    Refusal play(const RecordedRequest& request, qint64 nowMs);
    Refusal pause(const RecordedRequest& request, qint64 nowMs);
    Refusal resume(const RecordedRequest& request, qint64 nowMs);
    Refusal stop(const RecordedRequest& request, qint64 nowMs);
    Refusal seekBy(const RecordedRequest& request, qint64 nowMs);
    Refusal seekTo(const RecordedRequest& request, qint64 nowMs);
    Refusal setSpeed(const RecordedRequest& request, qint64 nowMs);
    Refusal setSubtitle(const RecordedRequest& request, qint64 nowMs);
    Refusal setAudio(const RecordedRequest& request, qint64 nowMs);
    void seekWithin(qint64 positionMs);

    const TVLibrary& library_;
    const QHash<QString, qint64> durationsMs_;
    std::optional<Loaded> loaded_;
    std::optional<QByteArray> scriptedState_;
};
