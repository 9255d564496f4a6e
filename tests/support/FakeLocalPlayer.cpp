/*
 * Commands change plain fields straight away, and the getters read those back. Transport calls
 * emit playbackStateChanged at once, while replacing or removing an item and selecting an option
 * emit nothing, so the test announces an item's status itself.
 */
#include "support/FakeLocalPlayer.h"

LocalPlayerItemID FakeLocalPlayer::replaceItem(const QUrl& url, const QList<Header>& headers) {
    // Ids start at 1 and follow the length of the history, which removeItem() leaves alone: after
    // two replacements the next id is 3, even if the second item was removed.
    const LocalPlayerItemID id = items.size() + 1;
    items.append({id, url, headers});
    current_ = id;
    status_ = LocalPlayerItemStatus::unknown;
    errorText_.clear();
    playing = false;
    return id;
}

void FakeLocalPlayer::removeItem() {
    ++removals;
    current_.reset();
    status_ = LocalPlayerItemStatus::unknown;
    playing = false;
}

void FakeLocalPlayer::selectLegibleOption(std::optional<qsizetype> index) {
    legibleSelections.append(index);
    // The request is logged even when there is no group to select in.
    if (legible)
        legible->selectedIndex = index;
}

void FakeLocalPlayer::selectAudibleOption(qsizetype index) {
    audibleSelections.append(index);
    if (audible)
        audible->selectedIndex = index;
}

void FakeLocalPlayer::setStatus(LocalPlayerItemStatus status, const QString& errorText) {
    status_ = status;
    errorText_ = errorText;
}

void FakeLocalPlayer::reportStatus(LocalPlayerItemStatus status, const QString& errorText) {
    setStatus(status, errorText);
    // Without a current item the status is stored but not signalled, as there is no id to send.
    if (current_)
        report(*current_);
}

// Each change is reported at once, as the real player reports it once mpv has taken it.
void FakeLocalPlayer::play() {
    playing = true;
    reportPlaybackState();
}

void FakeLocalPlayer::pause() {
    playing = false;
    reportPlaybackState();
}

void FakeLocalPlayer::seekExact(double seconds) {
    seeks.append(seconds);
    timeSeconds = seconds;
    reportPlaybackState();
}

void FakeLocalPlayer::setVolume(double volume) {
    volumeLevel = volume;
    reportPlaybackState();
}

void FakeLocalPlayer::setMuted(bool mute) {
    muted = mute;
    reportPlaybackState();
}
