#pragma once

#include "playback/LocalPlayer.h"

#include <memory>
#include <optional>

struct mpv_handle;
class MpvPlayer;
class MpvRenderHost;

// What a view draws the local player's pictures with. Views ask for it by the
// model's player, so that only this layer knows which kind of player plays.
class VideoOutput {
public:
    // None for a player that shows no pictures of its own (a test's fake).
    static std::optional<VideoOutput> of(const std::shared_ptr<LocalPlayer>& player);

    // The handle a render context attaches to; it lives as long as this output.
    mpv_handle* mpvHandle() const;
    // Where the player's frames are drawn, for as long as this output lives;
    // none for a player that decodes without showing (the null output).
    MpvRenderHost* renderHost() const;

private:
    explicit VideoOutput(std::shared_ptr<MpvPlayer> player) : player_(std::move(player)) {}

    std::shared_ptr<MpvPlayer> player_;
};
