#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

// A TV file that streams on this computer.
struct LocalPlaybackSession {
    QUuid id;
    QString videoName;
    QString displayTitle;
    QUrl streamURL;

    bool operator==(const LocalPlaybackSession&) const = default;
};
