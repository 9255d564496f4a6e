#include "playback/ExternalPlayerPlaylist.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <array>
#include <optional>

namespace {

// The runtime directory of the session, or none. Qt checks that it is the user's own and closed
// to others, and otherwise falls back to a directory of its own under /tmp; that fallback is not
// taken here, as nothing removes it at logout.
std::optional<QString> privateRuntimeDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (fromEnvironment.isEmpty())
        return std::nullopt;
    const QString checked = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (checked.isEmpty() || QDir::cleanPath(checked) != QDir::cleanPath(fromEnvironment))
        return std::nullopt;
    return checked;
}

// 128 bits from the system's random source.
QString unguessableName() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QStringLiteral("yoxa-vlc-") + QString::fromLatin1(bytes.toHex()) +
           QStringLiteral(".m3u8");
}

bool breaksPlaylistLine(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

ExternalPlayerPlaylist::Written ExternalPlayerPlaylist::write(const QUrl& streamURL,
                                                              const QString& title) {
    const std::optional<QString> directory = privateRuntimeDirectory();
    if (!directory)
        return {nullptr, QStringLiteral("no private runtime directory (XDG_RUNTIME_DIR) for the "
                                        "playlist of the stream")};
    QFile file(QDir(*directory).filePath(unguessableName()));
    // Created with its final permissions: there is no moment in which others could open it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {nullptr, QStringLiteral("could not create the playlist of the stream")};
    std::unique_ptr<ExternalPlayerPlaylist> playlist(new ExternalPlayerPlaylist(file.fileName()));
    const QByteArray text = contents(streamURL, title);
    if (file.write(text) != text.size() || !file.flush())
        return {nullptr, QStringLiteral("could not write the playlist of the stream")};
    return {std::move(playlist), {}};
}

ExternalPlayerPlaylist::~ExternalPlayerPlaylist() {
    QFile::remove(path_);
}

QByteArray ExternalPlayerPlaylist::contents(const QUrl& streamURL, const QString& title) {
    QString entryTitle = title;
    entryTitle.removeIf(breaksPlaylistLine);
    return "#EXTM3U\n#EXTINF:-1," + entryTitle.toUtf8() + '\n' + streamURL.toEncoded() + '\n';
}
