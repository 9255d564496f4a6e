/*
 * Runs one item at a time on a single libmpv handle and turns mpv's events into item status and
 * playback state. Requests go to mpv as commands and property writes; the answers come back as
 * events, which a wake-up from mpv's threads queues for draining on the player's own thread.
 * Pause, mute, duration and volume are cached from those events, while the position and the track
 * list are asked for when needed. Playlist entry ids tie load and failure events to the current
 * item, so that late news of a replaced one changes nothing.
 */
#include "platform/MpvPlayer.h"

#include "platform/MpvRenderHost.h"

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>
#include <mpv/client.h>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The same name that MpvOutputs::forRenderWidget asks for: create() compares against it to decide
// whether a render host is needed.
const QByteArray kRenderOutput = "libmpv";

// Must run between mpv_create and mpv_initialize, since options such as "config" count only before
// start-up. The first option that mpv refuses ends the loop with false, and create() then gives up
// the handle.
bool applyOptions(mpv_handle* handle, const MpvOutputs& outputs) {
    const std::pair<const char*, QByteArray> options[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"terminal", "no"},
        {"keep-open", "yes"},
        {"idle", "yes"},
        // The TV's headers, token included, would go along to wherever a redirect or a playlist
        // points: mpv opens nothing but the stream it is given.
        {"stream-lavf-o", "max_redirects=0"},
        {"access-references", "no"},
        {"demuxer-max-bytes", "64MiB"},
        {"demuxer-max-back-bytes", "16MiB"},
        {"vo", outputs.video},
        {"ao", outputs.audio},
    };
    for (const auto& [name, value] : options) {
        // An output left empty is mpv's own choice.
        if (!value.isEmpty() && mpv_set_option_string(handle, name, value.constData()) < 0)
            return false;
    }
    return true;
}

// A linear search that returns a pointer into the map itself, so it is valid only while the node
// that holds the map is. Null when the node is no map or lacks the key.
const mpv_node* mapValue(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP)
        return nullptr;
    const mpv_node_list& list = *map.u.list;
    for (int i = 0; i < list.num; ++i) {
        if (std::strcmp(list.keys[i], key) == 0)
            return &list.values[i];
    }
    return nullptr;
}

QString stringValue(const mpv_node& map, const char* key) {
    const mpv_node* value = mapValue(map, key);
    if (!value || value->format != MPV_FORMAT_STRING)
        return {};
    return QString::fromUtf8(value->u.string);
}

// Nothing is converted: a value of another format counts as absent, just like a missing key.
std::optional<qint64> int64Value(const mpv_node& map, const char* key) {
    const mpv_node* value = mapValue(map, key);
    if (!value || value->format != MPV_FORMAT_INT64)
        return std::nullopt;
    return value->u.int64;
}

bool flagValue(const mpv_node& map, const char* key) {
    const mpv_node* value = mapValue(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag != 0;
}

// "fre", "fra" and "fr" read as French; a code Qt does not know stays as it is.
QString languageName(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language);
}

// The title wins, then the language, then the number: a track with only the language "fre" shows
// as "French", and one with neither and the id 2 as "Track 2". Blank titles are trimmed away and
// count as missing.
QString trackDisplayName(const mpv_node& track, qint64 id) {
    const QString title = stringValue(track, "title").trimmed();
    if (!title.isEmpty())
        return title;
    const QString language = stringValue(track, "lang").trimmed();
    if (!language.isEmpty())
        return languageName(language);
    return QStringLiteral("Track %1").arg(id);
}

// Frees what mpv handed out in a node when it goes out of scope.
struct NodeHolder {
    // Zeroed, the node has the format MPV_FORMAT_NONE and refers to nothing, so the destructor has
    // nothing to free when the call that should fill it failed.
    mpv_node node{};
    ~NodeHolder() { mpv_free_node_contents(&node); }
};

} // namespace

std::shared_ptr<MpvPlayer> MpvPlayer::create(const MpvOutputs& outputs) {
    // mpv reads numbers with the C library's functions and refuses to start
    // under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle)
        return nullptr;
    if (!applyOptions(handle, outputs) || mpv_initialize(handle) < 0) {
        // No player owns the handle yet, so each failure up to here has to destroy it by hand.
        mpv_terminate_destroy(handle);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared. From here on the player's
    // destructor destroys the handle.
    std::shared_ptr<MpvPlayer> player(new MpvPlayer(handle));
    // The render context must be there before the first item loads.
    if (outputs.video == kRenderOutput) {
        player->renderHost_ = MpvRenderHost::create(handle);
        // Without one the sound still plays.
        if (!player->renderHost_)
            mpv_set_property_string(handle, "vo", "null");
    }
    return player;
}

MpvPlayer::MpvPlayer(mpv_handle* handle)
    : handle_(handle), duration_(std::numeric_limits<double>::quiet_NaN()) {
    // Set before the properties are observed, so that their first reports already cause a wake-up.
    mpv_set_wakeup_callback(handle_, &MpvPlayer::wakeUp, this);
    observeTransport();
}

MpvPlayer::~MpvPlayer() {
    // mpv no longer calls back once this returns; drains already posted die
    // with this object.
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    // The render context goes before the handle it belongs to.
    renderHost_.reset();
    mpv_terminate_destroy(handle_);
}

void MpvPlayer::observeTransport() {
    mpv_observe_property(handle_, 0, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(handle_, 0, "mute", MPV_FORMAT_FLAG);
    // Observed only for its change signal: the value is not kept, and currentTimeSeconds() asks
    // mpv afresh.
    mpv_observe_property(handle_, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle_, 0, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle_, 0, "volume", MPV_FORMAT_DOUBLE);
}

// A property without a value (no item, or not known yet) reads as unknown.
void MpvPlayer::handlePropertyChange(const mpv_event& event) {
    const auto& property = *static_cast<const mpv_event_property*>(event.data);
    // The format is checked before the data is read, because a property without a value arrives as
    // MPV_FORMAT_NONE with no data of the requested type.
    const auto flag = [&property] {
        return property.format == MPV_FORMAT_FLAG && *static_cast<int*>(property.data) != 0;
    };
    const auto number = [&property] {
        return property.format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property.data)
                                                    : std::numeric_limits<double>::quiet_NaN();
    };
    const std::string_view name = property.name;
    // Without a value the flags read as false and the duration as NaN, while the volume keeps its
    // last number. "time-pos" stores nothing but still reaches the signal below.
    if (name == "pause")
        paused_ = flag();
    else if (name == "mute")
        muted_ = flag();
    else if (name == "duration")
        duration_ = number();
    else if (name == "volume" && property.format == MPV_FORMAT_DOUBLE)
        volume_ = number();
    else if (name != "time-pos")
        return;
    emit playbackStateChanged();
}

// Runs on one of mpv's threads: it may only hand over to the player's thread.
void MpvPlayer::wakeUp(void* player) {
    QMetaObject::invokeMethod(static_cast<MpvPlayer*>(player), &MpvPlayer::drainEvents,
                              Qt::QueuedConnection);
}

void MpvPlayer::drainEvents() {
    // One wake-up may stand for several events, so the queue is emptied each time. The zero
    // timeout keeps the wait from blocking the thread.
    for (;;) {
        const mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        handleEvent(*event);
    }
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        // MPV_EVENT_FILE_LOADED carries no entry id, so the id is remembered here for it. If entry
        // 4 was replaced by 5, a late load of 4 finds 4 against 5 and is ignored.
        startedEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        // The first test matters because two empty optionals compare equal.
        if (currentEntry_ && startedEntry_ == currentEntry_)
            setItemStatus(LocalPlayerItemStatus::readyToPlay);
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_END_FILE: {
        const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
        // Only errors count: an item that was stopped or replaced also ends, and its status stays
        // as it is.
        if (end.reason == MPV_END_FILE_REASON_ERROR && currentEntry_ == end.playlist_entry_id)
            setItemStatus(LocalPlayerItemStatus::failed,
                          QString::fromUtf8(mpv_error_string(end.error)));
        break;
    }
    default:
        break;
    }
}

// Needs a current item, as the signal dereferences it. replaceItem() sets one before it can fail,
// and removeItem() clears the entry id along with the item, so no later event gets here.
void MpvPlayer::setItemStatus(LocalPlayerItemStatus status, QString errorText) {
    status_ = status;
    errorText_ = std::move(errorText);
    emit itemStatusChanged(*currentItem_);
}

// Each call yields a new id, starting at 1, even when the load fails at once; itemStatusChanged is
// then emitted before the id is returned. The headers are set before "loadfile" so that they apply
// to the new stream.
LocalPlayerItemID MpvPlayer::replaceItem(const QUrl& url, const QList<Header>& headers) {
    setPaused(true);
    setHeaders(headers);
    currentItem_ = ++lastItem_;
    currentEntry_.reset();
    status_ = LocalPlayerItemStatus::unknown;
    errorText_.clear();

    const QByteArray target = url.toEncoded();
    const char* command[] = {"loadfile", target.constData(), "replace", nullptr};
    NodeHolder result;
    // Success means only that mpv accepted the entry; readiness comes later with its events. Those
    // wait in the queue until this thread drains it, by which time currentEntry_ is set.
    const int error = mpv_command_ret(handle_, command, &result.node);
    if (error < 0)
        setItemStatus(LocalPlayerItemStatus::failed, QString::fromUtf8(mpv_error_string(error)));
    else
        currentEntry_ = int64Value(result.node, "playlist_entry_id");
    return *currentItem_;
}

void MpvPlayer::removeItem() {
    const char* command[] = {"stop", nullptr};
    mpv_command(handle_, command);
    currentItem_.reset();
    currentEntry_.reset();
    status_ = LocalPlayerItemStatus::unknown;
    errorText_.clear();
}

// Passes the headers as a node array, one string each, so a comma inside a value does not split
// it. An empty list replaces the headers of the item before.
void MpvPlayer::setHeaders(const QList<Header>& headers) {
    QList<QByteArray> lines;
    for (const auto& [name, value] : headers)
        lines.append(name + ": " + value);
    std::vector<mpv_node> values(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        values[i].format = MPV_FORMAT_STRING;
        // Borrowed from `lines`, which must stay alive and unchanged until the property is set.
        values[i].u.string = lines[i].data();
    }
    mpv_node_list list{};
    list.num = int(values.size());
    list.values = values.data();
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    mpv_set_property(handle_, "http-header-fields", MPV_FORMAT_NODE, &node);
}

// paused_ is left alone here and follows once mpv reports the change, so isPaused() may lag behind
// a call. Volume and mute work the same way.
void MpvPlayer::setPaused(bool paused) {
    int flag = paused ? 1 : 0;
    mpv_set_property(handle_, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::setVolume(double volume) {
    double level = std::clamp(volume, 0.0, 100.0);
    mpv_set_property(handle_, "volume", MPV_FORMAT_DOUBLE, &level);
}

void MpvPlayer::setMuted(bool muted) {
    int flag = muted ? 1 : 0;
    mpv_set_property(handle_, "mute", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::play() {
    setPaused(false);
}

void MpvPlayer::pause() {
    setPaused(true);
}

// Keeps mpv's order, which gives the positions that group() offers and selectTrack() takes back.
QList<MpvPlayer::Track> MpvPlayer::tracks(const char* type) const {
    NodeHolder trackList;
    if (mpv_get_property(handle_, "track-list", MPV_FORMAT_NODE, &trackList.node) < 0 ||
        trackList.node.format != MPV_FORMAT_NODE_ARRAY)
        return {};
    QList<Track> found;
    const mpv_node_list& entries = *trackList.node.u.list;
    for (int i = 0; i < entries.num; ++i) {
        const mpv_node& entry = entries.values[i];
        const auto id = int64Value(entry, "id");
        if (!id || stringValue(entry, "type") != QLatin1String(type))
            continue;
        found.append({*id, trackDisplayName(entry, *id), flagValue(entry, "selected")});
    }
    return found;
}

std::optional<LocalMediaGroup> MpvPlayer::group(const char* type) const {
    if (status_ != LocalPlayerItemStatus::readyToPlay)
        return std::nullopt;
    const QList<Track> found = tracks(type);
    if (found.isEmpty())
        return std::nullopt;
    LocalMediaGroup result;
    for (qsizetype i = 0; i < found.size(); ++i) {
        result.optionNames.append(found[i].displayName);
        if (found[i].selected)
            result.selectedIndex = i;
    }
    return result;
}

std::optional<LocalMediaGroup> MpvPlayer::legibleGroup() const {
    return group("sub");
}

std::optional<LocalMediaGroup> MpvPlayer::audibleGroup() const {
    return group("audio");
}

// Translates a position among the tracks of one type into mpv's id: with the ids 1 and 3, index 1
// selects 3, and index 2 is ignored. No index turns the type off.
void MpvPlayer::selectTrack(const char* property, const char* type,
                            std::optional<qsizetype> index) {
    if (!index) {
        mpv_set_property_string(handle_, property, "no");
        return;
    }
    const QList<Track> found = tracks(type);
    if (*index < 0 || *index >= found.size())
        return;
    int64_t id = found[*index].id;
    mpv_set_property(handle_, property, MPV_FORMAT_INT64, &id);
}

void MpvPlayer::selectLegibleOption(std::optional<qsizetype> index) {
    selectTrack("sid", "sub", index);
}

void MpvPlayer::selectAudibleOption(qsizetype index) {
    selectTrack("aid", "audio", index);
}

double MpvPlayer::currentTimeSeconds() const {
    double seconds = 0;
    if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return seconds;
}

void MpvPlayer::seekExact(double seconds) {
    // QByteArray::number ignores the locale: always a point.
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    const char* command[] = {"seek", target.constData(), "absolute+exact", nullptr};
    mpv_command(handle_, command);
}
