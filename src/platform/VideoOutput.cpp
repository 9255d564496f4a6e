/*
 * Hands out the mpv handle and render host of a local player, once a runtime cast has shown it to
 * be an MpvPlayer.
 */
#include "platform/VideoOutput.h"

#include "platform/MpvPlayer.h"

std::optional<VideoOutput> VideoOutput::of(const std::shared_ptr<LocalPlayer>& player) {
    auto mpvPlayer = std::dynamic_pointer_cast<MpvPlayer>(player);
    if (!mpvPlayer)
        return std::nullopt;
    return VideoOutput(std::move(mpvPlayer));
}

mpv_handle* VideoOutput::mpvHandle() const {
    return player_->handle();
}

MpvRenderHost* VideoOutput::renderHost() const {
    return player_->renderHost();
}
