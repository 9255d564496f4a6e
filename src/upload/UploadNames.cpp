/*
 * Reads file names as plain text, without touching the disk. extension() and withoutExtension()
 * both cut at the last dot of lastPathComponent(), so a dot in a folder name does not count. The
 * video, subtitle and matching tests build on them and ignore case.
 */
#include "upload/UploadNames.h"

#include "model/Text.h"

#include <QRegularExpression>

namespace uploadnames {

const QSet<QString>& supportedVideoExtensions() {
    static const QSet<QString> extensions{"mp4",  "mkv", "avi",  "mov", "m4v",
                                          "webm", "ts",  "m2ts", "flv", "wmv"};
    return extensions;
}

const QSet<QString>& supportedSubtitleExtensions() {
    static const QSet<QString> extensions{"srt", "sub", "vtt", "ass", "ssa", "ttml", "xml", "txt"};
    return extensions;
}

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    // For "/a/b/" the end moves back to 4 and the slash is found at 2, which leaves "b"; a lone
    // "/" gives an empty component.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString extension(const QString& name) {
    const QString component = lastPathComponent(name);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot < 0 ? QString() : text::lowercased(component.mid(dot + 1));
}

QString withoutExtension(const QString& name) {
    const QString component = lastPathComponent(name);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot < 0)
        return name;
    // The cut is measured from the end to keep the folders: "dir.x/film.mkv/" loses its last slash
    // and four characters, giving "dir.x/film".
    const qsizetype removed = component.size() - dot;
    qsizetype end = name.size();
    while (end > 1 && name[end - 1] == u'/')
        --end;
    return name.left(end - removed);
}

bool isVideoName(const QString& name) {
    return supportedVideoExtensions().contains(extension(name));
}

bool isSubtitleName(const QString& name) {
    return supportedSubtitleExtensions().contains(extension(name));
}

std::pair<QString, QString> nameParts(const QString& name) {
    static const QRegularExpression copyNumber(QStringLiteral(" \\([0-9]+\\)$"));
    const QString normalized = text::lowercased(text::trimmed(name));
    if (normalized.isEmpty())
        return {};
    QString base = withoutExtension(normalized);
    // "Film (2).MKV" becomes "film" and "mkv", and so matches "film.mkv".
    base.remove(copyNumber);
    return {base, extension(normalized)};
}

bool namesMatch(const QString& a, const QString& b) {
    const QString left = text::lowercased(text::trimmed(a));
    const QString right = text::lowercased(text::trimmed(b));
    // Blank names match nothing, not even each other.
    if (left.isEmpty() || right.isEmpty())
        return false;
    return left == right || nameParts(left) == nameParts(right);
}

// "clips/Film.mp4" with a subtitle "a.VTT" gives "Film.vtt"; the video's folder is dropped.
QString subtitleName(const QString& videoName, const QUrl& subtitleURL) {
    const QString base = withoutExtension(lastPathComponent(videoName));
    const QString subtitleExtension = extension(subtitleURL.path());
    return base + u'.' + (subtitleExtension.isEmpty() ? QStringLiteral("srt") : subtitleExtension);
}

} // namespace uploadnames
