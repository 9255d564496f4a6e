#pragma once

#include <QString>
#include <optional>

class JsonObjectReader;

// One subtitle or audio track of the TV's player. Its identity is `id`, which a
// playback command sends back as the track to select.
struct PlaybackTrack {
    QString id;
    QString label;
    std::optional<QString> language; // a language code such as "en"
    bool selected = false;

    // The label with the upper-cased language code in parentheses, unless the label
    // already names the language.
    QString displayLabel() const;

    static PlaybackTrack fromJson(const JsonObjectReader& json);

    friend bool operator==(const PlaybackTrack&, const PlaybackTrack&) = default;
};

size_t qHash(const PlaybackTrack& track, size_t seed = 0) noexcept;
