#pragma once

#include <QString>
#include <QUrl>

// The offer to open a stream that the built-in player could not decode in the
// external player.
struct ExternalPlayerPrompt {
    QUrl streamURL;
    QString videoName;
    QString displayTitle;
    bool vlcAvailable = false;

    bool operator==(const ExternalPlayerPrompt&) const = default;
};
