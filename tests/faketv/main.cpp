// The fake TV as a program of its own: serves a stateful TV until it is killed.

#include "FakeTV.h"
#include "RangeReply.h"
#include "StatefulTV.h"
#include "TVLibrary.h"
#include "TVMedia.h"
#include "TVUploadFault.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Everything the command line decides, collected and checked before any server exists. The tv part
// goes to the TV's constructor; the rest is applied through setters afterwards.
struct Options {
    QHostAddress host;
    quint16 port = 0;
    StatefulTV::Config tv;
    QList<TVUploadFault> uploadFaults;
    qint64 uploadStatusDelayMs = 0;
    bool offersUploadStatus = true;
    RangeReply::Mode streamRangeMode = RangeReply::Mode::HonourRange;
    TVMedia::DownloadMode downloadMode = TVMedia::DownloadMode::Normal;
};

// The write end takes one byte per termination signal; the event loop reads the other.
int terminationPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, which rules out Qt; write() is one
// of them. The byte's value means nothing, its arrival is the message.
void noteTermination(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop rather than the process, so that the temporary storage
// is removed on the way out.
bool quitOnTerminationSignals(QCoreApplication& app) {
    // The pipe comes before the handlers, so that a handler finds a valid descriptor to write to.
    if (::pipe(terminationPipe) != 0)
        return false;
    // Owned by the application object, which deletes it. A signal that arrives before the event
    // loop runs is not lost: its byte waits in the pipe and fires the notifier once the loop
    // starts.
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    // The empty braces zeroed the structure, so no flags are set; only the handler and the mask
    // are left to fill in.
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Takes zero and up; a negative number, a fraction or other text gives none.
std::optional<qint64> milliseconds(const QString& text) {
    bool isNumber = false;
    const qint64 value = text.toLongLong(&isNumber);
    return isNumber && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// On false, `error` holds the message and `options` may be half filled, so the caller has to drop
// it.
bool readUploadOptions(const QCommandLineParser& parser, const QCommandLineOption& storage,
                       const QCommandLineOption& failUpload, const QCommandLineOption& statusDelay,
                       const QCommandLineOption& noStatus, Options& options, QString& error) {
    // The values come in the order of the command line, and a mode given twice comes twice, so the
    // list is the script for the upload requests as it stands.
    for (const QString& mode : parser.values(failUpload)) {
        const std::optional<TVUploadFault> fault = TVUploadFault::fromText(mode);
        if (!fault) {
            error = "faketv: --fail-upload does not know " + mode + "; see --help";
            return false;
        }
        options.uploadFaults.append(*fault);
    }
    // The option defaults to "0", so leaving it out passes this check and means no delay.
    const std::optional<qint64> delayMs = milliseconds(parser.value(statusDelay));
    if (!delayMs) {
        error = QStringLiteral("faketv: --upload-status-delay needs milliseconds");
        return false;
    }
    options.uploadStatusDelayMs = *delayMs;
    options.offersUploadStatus = !parser.isSet(noStatus);
    // Last, so that options refused do not leave a directory behind.
    if (parser.isSet(storage)) {
        // Made absolute, so a relative directory is fixed to the working directory at start.
        // mkpath() also makes missing parents and succeeds when the directory is already there.
        const QString directory = QDir(parser.value(storage)).absolutePath();
        if (!QDir().mkpath(directory)) {
            error = "faketv: --storage cannot make " + directory;
            return false;
        }
        options.tv.storageDir = directory;
    }
    return true;
}

// NAME=PATH, or a folder whose files serve under their own names.
bool addMedia(const QString& argument, QHash<QString, QString>& mediaFiles, QString& error) {
    // Tested first, so an existing folder with "=" in its name is still taken as a folder.
    if (QFileInfo(argument).isDir()) {
        // Subfolders are not entered, and files that cannot be read are left out without an error,
        // unlike a single unreadable PATH.
        const QFileInfoList files =
            QDir(argument).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        // Inserting replaces an earlier entry, so when --media gives a name twice, the later one
        // counts.
        for (const QFileInfo& file : files)
            mediaFiles.insert(file.fileName(), file.absoluteFilePath());
        return true;
    }
    // Splits at the first "=", so PATH may contain more of them but NAME may not. The check below
    // catches both a missing sign (-1) and an empty name (0).
    const qsizetype equals = argument.indexOf('=');
    if (equals <= 0) {
        error = "faketv: --media needs NAME=PATH or a folder: " + argument;
        return false;
    }
    const QFileInfo file(argument.sliced(equals + 1));
    // This also refuses "NAME=", whose empty path is no file.
    if (!file.isFile() || !file.isReadable()) {
        error = "faketv: --media cannot read " + file.filePath();
        return false;
    }
    mediaFiles.insert(argument.first(equals), file.absoluteFilePath());
    return true;
}

// Follows the same contract as readUploadOptions(): false comes with a message in `error`.
bool readMediaOptions(const QCommandLineParser& parser, const QCommandLineOption& ignoreRange,
                      const QCommandLineOption& downloadMode, const QCommandLineOption& media,
                      Options& options, QString& error) {
    options.streamRangeMode =
        parser.isSet(ignoreRange) ? RangeReply::Mode::IgnoreRange : RangeReply::Mode::HonourRange;
    const QString modeText = parser.value(downloadMode);
    // The option's default text goes through this lookup too, so "normal" has to remain a known
    // mode or the program would not start without the option.
    const std::optional<TVMedia::DownloadMode> mode = TVMedia::downloadModeFromText(modeText);
    if (!mode) {
        error = "faketv: --download-mode does not know " + modeText + "; see --help";
        return false;
    }
    options.downloadMode = *mode;
    // addMedia() writes the message itself, so a failure is only passed on. The first bad argument
    // ends the reading.
    for (const QString& argument : parser.values(media)) {
        if (!addMedia(argument, options.tv.mediaFiles, error))
            return false;
    }
    return true;
}

// The code is kept as text because leading zeros count: "007" is valid, "7" is not. The expression
// is static, so it is built once.
bool isPairingCode(const QString& text) {
    static const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
    return threeDigits.match(text).hasMatch();
}

// Reads the command line in two steps: it declares the options, then checks their values one by
// one. The first bad value sets `error` and ends it with none, so a result means that every value
// passed.
std::optional<Options> parseOptions(const QCoreApplication& app, QString& error) {
    Options options;
    QCommandLineParser parser;
    // The lists of modes come from the code that reads them, so the help text keeps up when a mode
    // is added.
    parser.setApplicationDescription(
        "A fake TV that pairs by code, serves a library, stores uploads, plays videos on its own "
        "player and streams and hands out its files.\n\n"
        "Modes of --fail-upload, each for one upload request in the order given; Qt's HTTP "
        "client sends a body once more after a connection broke, so give a breaking mode twice "
        "to break both:\n" +
        TVUploadFault::textForms() + "\n\nModes of --download-mode: " +
        TVMedia::downloadModeTexts().join(QStringLiteral(", ")) + ".");
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on."),
                                        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    // The default is the name that a new configuration already has, so it is written down in one
    // place only.
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("The TV's name."),
                                        QStringLiteral("NAME"), options.tv.name);
    const QCommandLineOption codeOption(
        QStringLiteral("code"), QStringLiteral("The 3-digit pairing code; random when not given."),
        QStringLiteral("NNN"));
    const QCommandLineOption libraryOption(
        QStringLiteral("library"),
        QStringLiteral("A JSON file in the shape of the TV's file listing, to serve in place of "
                       "the demo library."),
        QStringLiteral("FILE"));
    const QCommandLineOption storageOption(
        QStringLiteral("storage"),
        QStringLiteral("Directory to store uploads in; a temporary one, removed at exit, when not "
                       "given."),
        QStringLiteral("DIR"));
    const QCommandLineOption failUploadOption(
        QStringLiteral("fail-upload"),
        QStringLiteral("Make the next upload fail in this way; may be given more than once."),
        QStringLiteral("MODE"));
    const QCommandLineOption statusDelayOption(
        QStringLiteral("upload-status-delay"),
        QStringLiteral("Report the upload status this many milliseconds late."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption noStatusOption(
        QStringLiteral("no-upload-status"),
        QStringLiteral("Answer the upload status with 404, as a TV without it does."));
    const QCommandLineOption ignoreRangeOption(
        QStringLiteral("stream-ignore-range"),
        QStringLiteral("Answer every stream request with the whole file and 200, whatever its "
                       "Range."));
    const QCommandLineOption downloadModeOption(
        QStringLiteral("download-mode"),
        QStringLiteral("How downloads are sent: whole with their length, chunked without a "
                       "length, or cut off halfway."),
        QStringLiteral("MODE"), QStringLiteral("normal"));
    const QCommandLineOption mediaOption(
        QStringLiteral("media"),
        QStringLiteral("Stream and download the file at PATH as the library's NAME, adding NAME to "
                       "the library when it is not there; a folder serves each of its files under "
                       "its own name. May be given more than once."),
        QStringLiteral("NAME=PATH|DIR"));
    parser.addOptions({portOption, hostOption, nameOption, codeOption, libraryOption, storageOption,
                       failUploadOption, statusDelayOption, noStatusOption, ignoreRangeOption,
                       downloadModeOption, mediaOption});
    // Handles --help and unknown options by itself and ends the process there. The checks below
    // see only well-formed options.
    parser.process(app);

    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    // Must come before the cast to 16 bits, which would turn 65536 into 0 and quietly pick a free
    // port. A negative number already fails the conversion.
    if (!portIsNumber || port > 65535) {
        error = QStringLiteral("faketv: --port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = static_cast<quint16>(port);
    // Reads numeric addresses only and looks no name up, so "localhost" is refused.
    if (!options.host.setAddress(parser.value(hostOption))) {
        error = QStringLiteral("faketv: --host needs an IP address");
        return std::nullopt;
    }
    options.tv.name = parser.value(nameOption);
    // Checked only when given, as the value is otherwise empty; the empty text is passed on to
    // mean that no code was chosen.
    if (parser.isSet(codeOption) && !isPairingCode(parser.value(codeOption))) {
        error = QStringLiteral("faketv: --code needs three digits");
        return std::nullopt;
    }
    options.tv.pairingCode = parser.value(codeOption);
    if (parser.isSet(libraryOption)) {
        std::optional<TVLibrary> library = TVLibrary::fromFile(parser.value(libraryOption), error);
        if (!library) {
            // The loader fills in the bare reason; the program's name is put before it to match
            // the other messages.
            error = "faketv: " + error;
            return std::nullopt;
        }
        options.tv.library = *std::move(library);
    }
    // Media come before uploads because readUploadOptions() may create the storage directory. A
    // check added after it could fail and leave that directory behind.
    if (!readMediaOptions(parser, ignoreRangeOption, downloadModeOption, mediaOption, options,
                          error))
        return std::nullopt;
    if (!readUploadOptions(parser, storageOption, failUploadOption, statusDelayOption,
                           noStatusOption, options, error))
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    // Comes before the parsing, which needs the application's arguments, and before the notifier,
    // which needs an event dispatcher.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("faketv"));

    QString error;
    std::optional<Options> options = parseOptions(app, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        // Exit code 2 means a bad command line; failures to set things up below give 1.
        return 2;
    }

    // Set up before the TV makes its temporary storage, so a signal during the start also ends in
    // an orderly exit.
    if (!quitOnTerminationSignals(app)) {
        std::fprintf(stderr, "faketv: cannot watch for termination signals\n");
        return 1;
    }
    // Declared before the TV that is built on it, so it is destroyed after it.
    FakeTV server;
    // Only the `tv` part is moved from; the other options are still read below.
    StatefulTV tv(server, std::move(options->tv));
    // An empty directory means that the temporary one could not be made. Stopping here is clearer
    // than a server whose every upload fails.
    if (tv.uploads().storageDirectory().isEmpty()) {
        std::fprintf(stderr, "faketv: cannot make a temporary storage directory\n");
        return 1;
    }
    // All of this is set before the server listens, so that even the first request meets the
    // chosen behaviour.
    tv.uploads().scriptFaults(options->uploadFaults);
    tv.uploads().setStatusDelayMs(options->uploadStatusDelayMs);
    tv.uploads().setStatusOffered(options->offersUploadStatus);
    tv.media().setStreamRangeMode(options->streamRangeMode);
    tv.media().setDownloadMode(options->downloadMode);
    if (!server.listen(options->host, options->port)) {
        std::fprintf(stderr, "faketv: cannot listen on %s port %u\n",
                     qPrintable(options->host.toString()), unsigned(options->port));
        return 1;
    }
    // Printed after listening succeeded, since with port 0 the real port is not known before. The
    // code comes from the TV for a like reason: it may have been picked at random.
    std::printf("faketv listening on %s\n", qPrintable(server.baseUrl().toString()));
    std::printf("faketv pairing code: %s\n", qPrintable(tv.pairingCode()));
    std::printf("faketv storage: %s\n", qPrintable(tv.uploads().storageDirectory()));
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for these
    // lines would not see them while the server runs.
    std::fflush(stdout);
    // Returns when a termination signal quits the loop; the TV and its temporary storage are then
    // cleaned up as main() ends.
    return app.exec();
}
