#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

// A playlist file naming one stream. A player that cannot send the TV's headers needs the URL
// with the token in it, and a command line is readable by every local user, so the player gets
// only this file's path. The file lies in the user's runtime directory, is readable by the user
// alone from the moment it exists, has a name nobody can guess, and goes with this object.
class ExternalPlayerPlaylist {
public:
    struct Written {
        std::unique_ptr<ExternalPlayerPlaylist> playlist; // none when it could not be written
        QString error;                                    // then why, in a few plain words
    };
    static Written write(const QUrl& streamURL, const QString& title);

    ~ExternalPlayerPlaylist();
    ExternalPlayerPlaylist(const ExternalPlayerPlaylist&) = delete;
    ExternalPlayerPlaylist& operator=(const ExternalPlayerPlaylist&) = delete;

    const QString& path() const { return path_; }

    // The M3U text: the header, an entry line with the title and the URL. The title loses its line
    // breaks and control characters, so that it cannot add lines of its own.
    static QByteArray contents(const QUrl& streamURL, const QString& title);

private:
    explicit ExternalPlayerPlaylist(QString path) : path_(std::move(path)) {}

    QString path_;
};
