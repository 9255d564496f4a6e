#pragma once

#include <QSet>
#include <QString>
#include <QUrl>
#include <utility>

// How the upload pipeline reads file names. One extension rule serves every
// place that asks for an extension, and one matching rule decides when two
// names mean the same file.
namespace uploadnames {

// The files the TV takes, by lower-case extension without the dot.
const QSet<QString>& supportedVideoExtensions();
const QSet<QString>& supportedSubtitleExtensions();

// The text after the last "." of the last path component, lower-cased; empty
// when that component has no ".".
QString extension(const QString& name);
// The name without the extension that extension() finds (and without its dot).
QString withoutExtension(const QString& name);
// The last path component; a trailing "/" is not a component of its own.
QString lastPathComponent(const QString& path);

bool isVideoName(const QString& name);
bool isSubtitleName(const QString& name);

// The trimmed, lower-cased name split into base (without one trailing copy
// number such as " (2)") and extension.
std::pair<QString, QString> nameParts(const QString& name);
// Equal once trimmed and lower-cased, or equal parts.
bool namesMatch(const QString& a, const QString& b);
// The name under which a subtitle for the video is stored: the video's base
// with the subtitle file's extension, ".srt" when it has none.
QString subtitleName(const QString& videoName, const QUrl& subtitleURL);

} // namespace uploadnames
