#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The TV's media library: the files it lists, what it knows of its videos, and its storage
// figures. The endpoints that read or change files all work on one of these, so that what one
// request changes the next one sees.
class TVLibrary {
public:
    enum class Location { Internal, Usb };

    struct Video {
        QString displayName;
        // None: counted, at every listing, from the subtitle files named after the video.
        std::optional<int> subtitleCount;
        Location location = Location::Internal;
    };

    struct File {
        QString name;
        QString kind;
        qint64 sizeBytes = 0;
        std::optional<qint64> lastModifiedMs;
        std::optional<Video> video; // present exactly for the files of kind VIDEO
    };

    // A few videos, some with subtitles, one on the USB drive, a picture, and the housekeeping
    // files a TV leaves lying around (a write probe and an unfinished move).
    static TVLibrary demo();
    // Reads a library in the shape of the TV's own listing. A video without a "videos" entry
    // gets its name without the extension as title and a counted subtitle count. None, with
    // `error` telling why, for a listing that is not one a TV could send.
    static std::optional<TVLibrary> fromJson(const QJsonObject& listing, QString& error);
    static std::optional<TVLibrary> fromFile(const QString& path, QString& error);

    // The listing as the TV sends it.
    QJsonObject toJson() const;

    // "VIDEO", "SUBTITLE" or "OTHER", by the name's extension, as the TV files an upload.
    static QString kindOf(const QString& name);

    std::optional<File> file(const QString& name) const;
    // A video without its details gets those the TV makes up: its name without the extension as
    // title, the subtitles counted, internal storage. The name must be new to the library.
    void add(File file);
    // False when no file has that name.
    bool remove(const QString& name);
    // Does nothing unless `videoName` is a video.
    void setLocation(const QString& videoName, Location location);
    bool hasConnectedUsbDrive() const;

    // "INTERNAL" or "USB", as the listing spells it.
    static QString locationName(Location location);

private:
    int countedSubtitles(const QString& videoName) const;

    QList<File> files_;
    // The storage figures, passed on exactly as given.
    QJsonObject storageFields_;
};
