/*
 * Stateless rules between the dock's pickers and the TV: a reported speed snaps to an offered one,
 * a requested speed is clamped, and a track id becomes an optional.
 */
#include "views/PlaybackDockChoices.h"

#include "views/DisplayFormatting.h"

#include <algorithm>

namespace {

constexpr double kSlowestPlayableSpeed = 0.25;
constexpr double kFastestPlayableSpeed = 2.0;

} // namespace

const QList<double>& playbackSpeedOptions() {
    static const QList<double> options{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    return options;
}

double selectedSpeedOption(double speed) {
    return nearestValue(playbackSpeedOptions(), speed);
}

double playableSpeed(double speed) {
    return std::clamp(speed, kSlowestPlayableSpeed, kFastestPlayableSpeed);
}

std::optional<QString> subtitleTrackToSelect(const QString& id) {
    if (id == QLatin1String("off"))
        return std::nullopt;
    return id;
}

std::optional<QString> audioTrackToSelect(const QString& id) {
    if (id.isEmpty())
        return std::nullopt;
    return id;
}
