#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Finding and starting the applications of a freedesktop.org desktop: by the desktop entries in
// the XDG data directories, else by a program name on the PATH. Every lookup reads the
// environment and the file system afresh, so an application installed meanwhile is found.
namespace desktopApplications {

// The program and the arguments that one launch runs, without a shell in between.
struct CommandLine {
    QString program;
    QStringList arguments;

    bool operator==(const CommandLine&) const = default;
};

// The path of the first usable desktop entry among `entryNames` (file names such as
// "vlc.desktop"), else of `programName` on the PATH; none when neither is there. For each name the
// entry in the data directory of highest precedence decides: one marked Hidden, or whose TryExec
// program is missing, hides the name from the directories below it as well.
std::optional<QString> find(const QStringList& entryNames, const QString& programName);

// The command line of a desktop entry's Exec value (its string escapes already undone) that opens
// the one `file`: split by freedesktop.org's Exec quoting rules, %f, %F, %u and %U replaced by
// the file, %% by "%", every other field code dropped. A value without a file field code gets the
// file as its last argument, so that the file always reaches the program. None for a malformed
// value: an unterminated quote, a trailing backslash or no program.
std::optional<CommandLine> execCommandLine(const QString& exec, const QString& file);

// Starts the application at `applicationPath` (a desktop entry or a program, as find() gives it)
// detached with the one `file`; the reason in a few plain words when it could not be started.
std::optional<QString> launch(const QString& applicationPath, const QString& file);

} // namespace desktopApplications
