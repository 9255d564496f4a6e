/*
 * Decodes a player track, makes its label for display and hashes it over the same four fields that
 * equality compares.
 */
#include "client/PlaybackTrack.h"

#include "client/JsonObjectReader.h"
#include "client/OptionalHash.h"
#include "model/Text.h"

#include <QHashFunctions>

QString PlaybackTrack::displayLabel() const {
    // An absent or empty language adds nothing. With "en", the label "Track 2" becomes "Track 2
    // (EN)".
    if (!language || language->isEmpty() || text::containsIgnoringCase(label, *language))
        return label;
    return label + QStringLiteral(" (") + text::uppercased(*language) + u')';
}

PlaybackTrack PlaybackTrack::fromJson(const JsonObjectReader& json) {
    return {
        .id = json.requiredText(u"id"),
        .label = json.requiredText(u"label"),
        .language = json.optionalText(u"language"),
        .selected = json.requiredBool(u"selected"),
    };
}

size_t qHash(const PlaybackTrack& track, size_t seed) noexcept {
    return qHashMulti(seed, track.id, track.label, hashableOptional(track.language),
                      track.selected);
}
