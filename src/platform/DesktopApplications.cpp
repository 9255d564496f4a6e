/*
 * Turns application names into something that can be started, and starts it with one file. find()
 * walks the data directories for a usable desktop entry and falls back to a program on the PATH,
 * so the path it returns can be either kind. launch() tells the two apart by the file suffix: an
 * entry is read again and its Exec value becomes a command line, while a plain program just gets
 * the file as its argument. Exec text passes through two separate decoding layers, first the
 * string escapes while the entry is read, then the quoting while it is split, and field codes are
 * replaced only after that. Nothing is cached between calls.
 */
#include "platform/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <variant>

namespace desktopApplications {
namespace {

using EntryKeys = QHash<QString, QString>;

const QString kDesktopEntryGroup = QStringLiteral("[Desktop Entry]");
const QString kDesktopEntrySuffix = QStringLiteral(".desktop");

// The XDG base directories that hold data, in precedence order. Relative paths are invalid there
// and are ignored.
QStringList dataDirectories() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unusable home value is replaced by the default rather than dropped, so the list always
    // starts with a user directory.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList directories{home};
    // The default system directories stand in only for an unset or empty variable: if it holds
    // nothing but relative paths, the home directory alone remains.
    for (const QString& directory : system.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(directory))
            directories.append(directory);
    }
    return directories;
}

// A value of type string with its escapes undone: \s, \n, \t, \r and \\. Any other backslash
// stays, for the Exec quoting rules to read.
QString unescapedValue(QStringView raw) {
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept, so splitExec() can still
        // reject an Exec value that ends in one.
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            value.append(raw[i]);
            continue;
        }
        const QChar escaped = raw[++i];
        switch (escaped.unicode()) {
        case u's':
            value.append(u' ');
            break;
        case u'n':
            value.append(u'\n');
            break;
        case u't':
            value.append(u'\t');
            break;
        case u'r':
            value.append(u'\r');
            break;
        case u'\\':
            value.append(u'\\');
            break;
        default:
            // Both characters go through: a raw "\\$" in quotes becomes "\$" here, by way of the
            // case above, and splitExec() then makes it a plain $.
            value.append(u'\\').append(escaped);
        }
    }
    return value;
}

// The keys of the entry's main group; other groups, such as actions, have keys of the same names
// that are not the application's.
std::optional<EntryKeys> readDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    EntryKeys keys;
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString trimmedLine = line.trimmed();
        if (trimmedLine.startsWith(u'[')) {
            // Any other header switches collecting off again, and lines before the first header
            // are skipped too.
            inMainGroup = trimmedLine == kDesktopEntryGroup;
            continue;
        }
        // Only the first equals sign separates key and value, so "Exec=env A=b vlc" keeps "env A=b
        // vlc" whole.
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || trimmedLine.startsWith(u'#') || equals < 0)
            continue;
        const QString key = line.first(equals).trimmed();
        // The first of duplicate keys wins. Trimming comes before unescaping, so a space written
        // as \s at either end of the value survives.
        if (!keys.contains(key))
            keys.insert(key, unescapedValue(QStringView(line).sliced(equals + 1).trimmed()));
    }
    return keys;
}

// An entry that can't be read counts as unusable. A missing key reads as an empty string, so an
// entry without TryExec passes.
bool isUsable(const QString& entryPath) {
    const std::optional<EntryKeys> keys = readDesktopEntry(entryPath);
    if (!keys || keys->value(QStringLiteral("Hidden")) == u"true")
        return false;
    const QString tryExec = keys->value(QStringLiteral("TryExec"));
    return tryExec.isEmpty() || !QStandardPaths::findExecutable(tryExec).isEmpty();
}

// The first entry of that name in precedence order, whether usable or not.
std::optional<QString> topmostEntry(const QString& entryName) {
    for (const QString& directory : dataDirectories()) {
        const QString path = directory + QStringLiteral("/applications/") + entryName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

bool isSeparator(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isEscapableInQuotes(QChar c) {
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// The arguments of an Exec value, unquoted. Inside double quotes a backslash escapes only ", `, $
// and itself; outside, it escapes any character.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        const bool hasNext = i + 1 < exec.size();
        if (quoted) {
            // A closing quote doesn't end the argument, only a separator does: a"b c"d gives the
            // single argument "ab cd".
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && hasNext && isEscapableInQuotes(exec[i + 1]))
                current.append(exec[++i]);
            else
                current.append(c);
            continue;
        }
        if (isSeparator(c)) {
            if (inArgument)
                arguments.append(std::exchange(current, {}));
            inArgument = false;
            continue;
        }
        // Set before the character is looked at, so that a bare "" still yields an empty argument
        // although nothing is appended to current.
        inArgument = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\') {
            if (!hasNext)
                return std::nullopt;
            current.append(exec[++i]);
        } else {
            current.append(c);
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

bool isFileFieldCode(QChar code) {
    return code == u'f' || code == u'F' || code == u'u' || code == u'U';
}

// One argument with its field codes replaced; `usedFile` is set when the file went in.
QString expandFieldCodes(const QString& argument, const QString& file, bool& usedFile) {
    QString expanded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // A lone % at the end of the argument is kept as it is.
        if (argument[i] != u'%' || i + 1 == argument.size()) {
            expanded.append(argument[i]);
            continue;
        }
        const QChar code = argument[++i];
        if (code == u'%') {
            expanded.append(u'%');
        } else if (isFileFieldCode(code)) {
            // The file's own characters are not scanned again, so a % in its name stays literal.
            // Codes that match neither branch add nothing: "--icon=%i" becomes "--icon=".
            expanded.append(file);
            usedFile = true;
        }
    }
    return expanded;
}

using CommandOrReason = std::variant<CommandLine, QString>;

CommandOrReason desktopEntryCommand(const QString& entryPath, const QString& file) {
    const std::optional<EntryKeys> keys = readDesktopEntry(entryPath);
    if (!keys)
        return QStringLiteral("its desktop entry could not be read");
    const QString exec = keys->value(QStringLiteral("Exec"));
    if (exec.isEmpty())
        return QStringLiteral("its desktop entry names no program");
    if (auto command = execCommandLine(exec, file))
        return *command;
    return QStringLiteral("its desktop entry has a malformed Exec line");
}

CommandOrReason commandFor(const QString& applicationPath, const QString& file) {
    // The suffix alone decides, without looking at the content.
    if (applicationPath.endsWith(kDesktopEntrySuffix))
        return desktopEntryCommand(applicationPath, file);
    return CommandLine{applicationPath, {file}};
}

} // namespace

std::optional<QString> find(const QStringList& entryNames, const QString& programName) {
    for (const QString& entryName : entryNames) {
        const std::optional<QString> entry = topmostEntry(entryName);
        // An unusable entry moves the search on to the next name, not to the same name in a lower
        // directory.
        if (entry && isUsable(*entry))
            return entry;
    }
    const QString program = QStandardPaths::findExecutable(programName);
    if (program.isEmpty())
        return std::nullopt;
    return program;
}

std::optional<CommandLine> execCommandLine(const QString& exec, const QString& file) {
    const std::optional<QStringList> split = splitExec(exec);
    // Checked before first() and sliced(1) are used below, which need at least one element.
    if (!split || split->isEmpty() || split->first().isEmpty())
        return std::nullopt;
    CommandLine command{split->first(), {}};
    bool usedFile = false;
    // Splitting is already done, so a path with spaces stays one argument: "vlc --fullscreen %U"
    // with "/tmp/a b.mkv" gives "--fullscreen" and "/tmp/a b.mkv". The flag usedFile is shared by
    // all rounds and is never reset.
    for (const QString& argument : split->sliced(1)) {
        const QString expanded = expandFieldCodes(argument, file, usedFile);
        // An argument made only of dropped field codes disappears; a quoted empty one stays.
        if (!expanded.isEmpty() || argument.isEmpty())
            command.arguments.append(expanded);
    }
    if (!usedFile)
        command.arguments.append(file);
    return command;
}

std::optional<QString> launch(const QString& applicationPath, const QString& file) {
    const CommandOrReason command = commandFor(applicationPath, file);
    // In this variant a string means failure, so the get below is reached only with a command
    // line.
    if (const auto* reason = std::get_if<QString>(&command))
        return *reason;
    const auto& [program, arguments] = std::get<CommandLine>(command);
    // Success means only that the process started; how it fares or exits later is not observed.
    if (!QProcess::startDetached(program, arguments))
        return QStringLiteral("could not start ") + program;
    return std::nullopt;
}

} // namespace desktopApplications
