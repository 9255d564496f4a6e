#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the remote playback dock's pickers offer and what a choice sends.

// The speeds offered, slowest first.
const QList<double>& playbackSpeedOptions();

// The offered speed that the picker shows for the TV's speed: the nearest one,
// the slower on a tie.
double selectedSpeedOption(double speed);

// The speed a command may ask for: held to the range the TV plays at.
double playableSpeed(double speed);

// The subtitle track to ask for: none for the "off" entry (exactly that id: a
// track of the TV may be called "OFF"), else the id.
std::optional<QString> subtitleTrackToSelect(const QString& id);

// The audio track to ask for; none for an empty id, which selects nothing.
std::optional<QString> audioTrackToSelect(const QString& id);
