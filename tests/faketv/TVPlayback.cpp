/*
 * Plays a video without any real playback: it stores where the video stood at one moment and
 * computes the present position from the clock. A command is looked up in a table, refused if it
 * is unknown or lacks the video it needs, and otherwise run after settle has moved the stored
 * position up to now. The command methods rely on both steps, because they use the loaded video
 * unchecked and change it from its present position. Asking for the state computes the same
 * position but stores nothing, so polling does not disturb playback.
 */
#include "TVPlayback.h"

#include "TVReplies.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace {

const QString nameKey = QStringLiteral("name");
const QString offsetKey = QStringLiteral("offsetMs");
const QString positionKey = QStringLiteral("positionMs");
const QString speedKey = QStringLiteral("speed");
const QString trackKey = QStringLiteral("trackId");

// Returns an optional so that a command method can pass it straight on as its refusal.
std::optional<FakeReply> badRequest(const QString& error) {
    return TVReplies::failure(400, error);
}

// Tells a parameter that is not there from one that says something the TV cannot use.
std::optional<FakeReply> unusableParameter(const RecordedRequest& request, const QString& key) {
    if (!request.hasQueryItem(key))
        return badRequest("Missing " + key);
    return badRequest("Invalid " + key + ": " + request.queryValue(key));
}

std::optional<qint64> wholeNumber(const QString& text) {
    // Stricter than toLongLong, which would also accept blanks in front.
    static const QRegularExpression form(QStringLiteral("^-?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // A number beyond 64 bits has the right form but does not fit; it is refused as invalid, not
    // clipped.
    bool fits = false;
    const qint64 value = text.toLongLong(&fits);
    return fits ? std::optional<qint64>(value) : std::nullopt;
}

// Digits with a point, whatever the locale: "1,00" from a desktop that formats by its locale is
// a fault to see, not a speed.
std::optional<double> speedFrom(const QString& text) {
    // Signs, exponents and a bare point, as in ".5" or "1.", are refused too.
    static const QRegularExpression form(QStringLiteral(R"(^[0-9]+(\.[0-9]+)?$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const double speed = text.toDouble();
    // Both limits are allowed: 0.25 and 2.0 pass, 2.01 does not.
    if (speed < TVPlayback::minSpeed || speed > TVPlayback::maxSpeed)
        return std::nullopt;
    return speed;
}

bool hasTrack(const QList<TVPlayback::Track>& tracks, const QString& id) {
    return std::any_of(tracks.cbegin(), tracks.cend(),
                       [&id](const TVPlayback::Track& track) { return track.id == id; });
}

QJsonArray tracksJson(const QList<TVPlayback::Track>& tracks,
                      const std::optional<QString>& selectedId) {
    QJsonArray entries;
    for (const TVPlayback::Track& track : tracks) {
        entries.append(QJsonObject{{"id", track.id},
                                   {"label", track.label},
                                   {"language", track.language},
                                   {"selected", track.id == selectedId}});
    }
    return entries;
}

} // namespace

// The library is held by reference, so play sees files that were added or removed after this
// object was made.
TVPlayback::TVPlayback(const TVLibrary& library, QHash<QString, qint64> durationsMs)
    : library_(library), durationsMs_(std::move(durationsMs)) {}

const QList<TVPlayback::Track>& TVPlayback::subtitleTracks() {
    static const QList<Track> tracks = {{"sub-en", "English", "en"}, {"sub-de", "Deutsch", "de"}};
    return tracks;
}

const QList<TVPlayback::Track>& TVPlayback::audioTracks() {
    static const QList<Track> tracks = {{"audio-main", "Stereo", "en"},
                                        {"audio-commentary", "Commentary", "en"}};
    return tracks;
}

QJsonObject TVPlayback::state(qint64 nowMs) const {
    if (!loaded_) {
        return QJsonObject{{"currentVideoName", QJsonValue::Null},
                           {"isPlaying", false},
                           {"positionMs", 0},
                           {"durationMs", 0},
                           {"playbackSpeed", 1.0},
                           {"subtitleTracks", QJsonArray()},
                           {"audioTracks", QJsonArray()}};
    }
    // The stored flag stays true when a video runs out, until the next command settles it; the
    // check for the end makes the state report it as stopped straight away.
    return QJsonObject{{"currentVideoName", loaded_->videoName},
                       {"isPlaying", loaded_->playing && !hasEnded(*loaded_, nowMs)},
                       {"positionMs", positionAt(*loaded_, nowMs)},
                       {"durationMs", loaded_->durationMs},
                       {"playbackSpeed", loaded_->speed},
                       {"subtitleTracks", tracksJson(subtitleTracks(), loaded_->subtitleId)},
                       {"audioTracks", tracksJson(audioTracks(), loaded_->audioId)}};
}

FakeReply TVPlayback::stateReply(qint64 nowMs) const {
    return scriptedState_ ? FakeReply::json(*scriptedState_) : FakeReply::json(state(nowMs));
}

FakeReply TVPlayback::command(const RecordedRequest& request, qint64 nowMs) {
    const QString word = request.queryValue(QStringLiteral("command"));
    // Only a null word counts as missing. An empty one goes on to the table and is refused there
    // as unknown.
    if (word.isNull())
        return TVReplies::failure(400, QStringLiteral("Missing command"));
    const auto entry = commands().constFind(word);
    if (entry == commands().cend())
        return TVReplies::failure(400, "Unknown command: " + word);
    // Comes after the lookup, so an unknown word gives 400 even with nothing loaded, and before
    // the run, which uses the loaded video.
    if (entry->needsVideo && !loaded_)
        return TVReplies::failure(409, QStringLiteral("No video is loaded"));
    // Has to come before the command. After 10 s at speed 1.0 the position is 10000 ms; if
    // set_speed 2.0 ran first, those 10 s would count double and give 20000 ms.
    settle(nowMs);
    const Refusal refusal = (this->*entry->run)(request, nowMs);
    return refusal.value_or(TVReplies::success());
}

const QHash<QString, TVPlayback::CommandEntry>& TVPlayback::commands() {
    // The flag says whether a command needs a loaded video. play loads one itself, and stop with
    // nothing loaded simply succeeds.
    static const QHash<QString, CommandEntry> all = {
        {"play", {&TVPlayback::play, false}},
        {"pause", {&TVPlayback::pause, true}},
        {"resume", {&TVPlayback::resume, true}},
        {"stop", {&TVPlayback::stop, false}},
        {"seek_by", {&TVPlayback::seekBy, true}},
        {"seek_to", {&TVPlayback::seekTo, true}},
        {"set_speed", {&TVPlayback::setSpeed, true}},
        {"set_subtitle", {&TVPlayback::setSubtitle, true}},
        {"set_audio", {&TVPlayback::setAudio, true}},
    };
    return all;
}

// Worked out in floating point, so that no clock, however far off, overflows the position.
qint64 TVPlayback::positionAt(const Loaded& loaded, qint64 nowMs) {
    if (!loaded.playing)
        return loaded.positionMs;
    // If the clock has gone back behind sinceMs, the video stands still instead of running
    // backwards.
    const double elapsedMs = double(qMax<qint64>(0, nowMs - loaded.sinceMs));
    const double advancedMs = elapsedMs * loaded.speed;
    // Compared with what is left before anything is added. At 590000 of 600000 ms and speed 2.0,
    // 5000 ms advance the video by 10000 ms, which is just the end.
    if (advancedMs >= double(loaded.durationMs - loaded.positionMs))
        return loaded.durationMs;
    return loaded.positionMs + std::llround(advancedMs);
}

bool TVPlayback::hasEnded(const Loaded& loaded, qint64 nowMs) {
    // Also true for a paused video that stands at its end, and from the start for one of length 0.
    return positionAt(loaded, nowMs) >= loaded.durationMs;
}

// Brings the loaded video up to `nowMs`, so that a command changes it from where it stands; a
// video that has reached its end stops playing there.
void TVPlayback::settle(qint64 nowMs) {
    if (!loaded_)
        return;
    loaded_->positionMs = positionAt(*loaded_, nowMs);
    // Uses the position just updated, so the order matters. As the flag drops here, seeking back
    // after the end leaves the video paused until a resume.
    loaded_->playing = loaded_->playing && loaded_->positionMs < loaded_->durationMs;
    loaded_->sinceMs = nowMs;
}

TVPlayback::Refusal TVPlayback::play(const RecordedRequest& request, qint64 nowMs) {
    const QString name = request.queryValue(nameKey);
    // A missing name and an empty one are both refused, with different messages.
    if (name.isEmpty())
        return unusableParameter(request, nameKey);
    const std::optional<TVLibrary::File> file = library_.file(name);
    // A file that is not a video, such as a subtitle file, is answered as if it were not there.
    if (!file || !file->video)
        return TVReplies::failure(404, "Video not found: " + name);
    // A new value replaces the old one entirely: even the same video starts again at 0, playing,
    // at speed 1.0 and without subtitles. A negative length counts as 0.
    loaded_ = Loaded{.videoName = name,
                     .durationMs = qMax<qint64>(0, durationsMs_.value(name, defaultDurationMs)),
                     .sinceMs = nowMs,
                     .audioId = audioTracks().first().id};
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::pause(const RecordedRequest&, qint64) {
    // settle has just stored the present position, so dropping the flag freezes the video there.
    loaded_->playing = false;
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::resume(const RecordedRequest&, qint64) {
    // The time spent paused is not added, because settle has set sinceMs to now. At the end of the
    // video the state goes on saying it is not playing.
    loaded_->playing = true;
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::stop(const RecordedRequest&, qint64) {
    loaded_.reset();
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::seekBy(const RecordedRequest& request, qint64) {
    const std::optional<qint64> offsetMs = wholeNumber(request.queryValue(offsetKey));
    if (!offsetMs)
        return unusableParameter(request, offsetKey);
    // Bounded first, so that a huge offset cannot overflow the sum.
    const qint64 durationMs = loaded_->durationMs;
    // One duration either way is enough to reach both ends. From 5000 ms, an offset of -10000
    // gives -5000, which seekWithin turns into 0.
    seekWithin(loaded_->positionMs + qBound(-durationMs, *offsetMs, durationMs));
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::seekTo(const RecordedRequest& request, qint64) {
    const std::optional<qint64> positionMs = wholeNumber(request.queryValue(positionKey));
    if (!positionMs)
        return unusableParameter(request, positionKey);
    // A position before the start or past the end is moved to the nearer end, not refused.
    seekWithin(*positionMs);
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::setSpeed(const RecordedRequest& request, qint64) {
    const std::optional<double> speed = speedFrom(request.queryValue(speedKey));
    if (!speed)
        return unusableParameter(request, speedKey);
    // Holds from now on; the stretch already played was counted at the old speed.
    loaded_->speed = *speed;
    return std::nullopt;
}

// Without a track id the subtitles go off.
TVPlayback::Refusal TVPlayback::setSubtitle(const RecordedRequest& request, qint64) {
    // Only a missing item turns the subtitles off. An empty id is looked up like any other and
    // refused as unknown.
    if (!request.hasQueryItem(trackKey)) {
        loaded_->subtitleId.reset();
        return std::nullopt;
    }
    const QString id = request.queryValue(trackKey);
    if (!hasTrack(subtitleTracks(), id))
        return badRequest("Unknown subtitle track: " + id);
    loaded_->subtitleId = id;
    return std::nullopt;
}

TVPlayback::Refusal TVPlayback::setAudio(const RecordedRequest& request, qint64) {
    // Unlike subtitles, audio cannot be turned off, so the id is required.
    if (!request.hasQueryItem(trackKey))
        return unusableParameter(request, trackKey);
    const QString id = request.queryValue(trackKey);
    if (!hasTrack(audioTracks(), id))
        return badRequest("Unknown audio track: " + id);
    loaded_->audioId = id;
    return std::nullopt;
}

void TVPlayback::seekWithin(qint64 positionMs) {
    // Keeps the position between 0 and the duration, which positionAt and seekBy build on. It
    // leaves the playing flag alone, so a playing video runs on from its new place.
    loaded_->positionMs = qBound<qint64>(0, positionMs, loaded_->durationMs);
}
