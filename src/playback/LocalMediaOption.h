#pragma once

#include <QString>

// One subtitle or audio choice of the local player.
struct LocalMediaOption {
    QString id;
    QString label;

    bool operator==(const LocalMediaOption&) const = default;
};
