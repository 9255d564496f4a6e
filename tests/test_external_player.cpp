/*
 * Tests the hand-over of a stream to VLC: finding the application, reading its Exec line, writing
 * the playlist, starting the program and removing the playlist later. A shell script takes VLC's
 * place and leaves a record directory, from which the tests read the arguments and the playlist it
 * was given. The helpers build their paths below a temporary root that init() renews and points
 * the environment variables at. The same program also serves as a child process, chosen in main by
 * an environment variable, to show what becomes of a playlist when a program ends.
 */
#include "platform/DesktopApplications.h"
#include "playback/ExternalPlayerPlaylist.h"
#include "playback/ExternalPlayerPlaylistKeeper.h"
#include "support/TestModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// Where a case puts a desktop entry: the user's data directory or one of two system ones.
struct EntryFile {
    QString directory; // "home", "system1" or "system2"
    QString name;
    QString text;
};
using EntryFiles = QList<EntryFile>;

// Private is the state that init() sets up; failuresAreReported applies the other two before it
// creates its model.
enum class RuntimeDirectory { Private, Unset, OpenToOthers };

// There is no TryExec line, so the entry is found even when no vlc is on the PATH. Exec names the
// program without a directory, so starting it does depend on the PATH.
QString validEntry() {
    return u"[Desktop Entry]\nType=Application\nName=VLC\nExec=vlc %U\n"_s;
}

const QUrl kTV(u"http://127.0.0.1:8080"_s);
const QString kToken = u"secret-token-0123456789"_s;

// What the stand-in VLC saw: its arguments, and the mode and contents of the file named last.
struct Launch {
    QStringList arguments;
    // The octal digits printed by stat, such as 600; empty when the last argument is not a file.
    QString playlistMode;
    QByteArray playlist;
};

// Creates missing parent directories, so a case can name a nested path at once. By default a
// QVERIFY that fails in here ends only this helper: the test is marked as failed, but the caller
// runs on.
void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The child program: keeps one playlist, prints its path and ends as `ending` says: "quit" ends
// the event loop (and then prints whether the playlist is still there), anything else returns
// from main without one.
constexpr char kChildEnding[] = "YOXA_TEST_PLAYLIST_CHILD_ENDING";

int handOverAndEnd(QCoreApplication& application, const QByteArray& ending) {
    ExternalPlayerPlaylist::Written written =
        ExternalPlayerPlaylist::write(QUrl(u"http://127.0.0.1:1/s"_s), u"Title"_s);
    // The exit code 1 fails the parent's comparison with 0.
    if (!written.playlist)
        return 1;
    // Taken before the std::move below, after which written.playlist can no longer be relied on.
    const QString path = written.playlist->path();
    QTextStream out(stdout);
    out << path << Qt::endl;
    ExternalPlayerPlaylistKeeper::instance().keep(std::move(written.playlist));
    if (ending == "quit") {
        // The timer fires only once exec() is running. Calling quit() directly at this point would
        // find no loop to end.
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
        application.exec();
        // This still runs inside main, so it reports what the end of the event loop did by itself,
        // before any clean-up at program exit.
        out << (QFileInfo::exists(path) ? "kept" : "removed") << Qt::endl;
    }
    return 0;
}

} // namespace

// addColumn and QFETCH pass values by their meta type, which these declarations supply. EntryFiles
// is covered through its element type.
Q_DECLARE_METATYPE(EntryFile)
Q_DECLARE_METATYPE(RuntimeDirectory)

// Every case runs in its own data, runtime and program directories, so that the entries and the
// programs of the machine running the tests never matter.
class ExternalPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }

    // Runs before every data row, not just once for each test function, so whatever a case unset,
    // loosened or shortened is put right for the next. emplace() first destroys the previous
    // QTemporaryDir, which deletes its tree.
    void init() {
        root_.emplace();
        QVERIFY(root_->isValid());
        for (const QString& directory : {u"home"_s, u"system1"_s, u"system2"_s, u"bin"_s})
            QVERIFY(QDir().mkpath(dir(directory)));
        qputenv("XDG_DATA_HOME", dir(u"home"_s).toUtf8());
        // The directories are searched in the order listed, so system1 comes before system2.
        qputenv("XDG_DATA_DIRS", (dir(u"system1"_s) + u':' + dir(u"system2"_s)).toUtf8());
        qputenv("PATH", dir(u"bin"_s).toUtf8());
        QVERIFY(QDir().mkpath(dir(u"runtime"_s)));
        // mkpath() leaves the mode to the umask, which may let others in, and a runtime directory
        // that is open to others is refused.
        QVERIFY(QFile::setPermissions(dir(u"runtime"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", dir(u"runtime"_s).toUtf8());
        // Far longer than any case runs, unless a case asks for less.
        ExternalPlayerPlaylistKeeper::instance().setRetention(std::chrono::hours(1));
    }

    void findsVlc_data() {
        QTest::addColumn<EntryFiles>("entries");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("expected"); // a file below the root, or empty for none

        const QString hidden = u"[Desktop Entry]\nExec=vlc %U\nHidden=true\n"_s;
        // The program is on the PATH in this row and the next, so both also show that a desktop
        // entry is preferred to the bare program.
        QTest::newRow("user entry") << EntryFiles{{u"home"_s, u"vlc.desktop"_s, validEntry()}}
                                    << true << u"home/applications/vlc.desktop"_s;
        QTest::newRow("Flatpak entry in a later system directory")
            << EntryFiles{{u"system2"_s, u"org.videolan.VLC.desktop"_s, validEntry()}} << true
            << u"system2/applications/org.videolan.VLC.desktop"_s;
        // The hidden file masks the valid system entry of the same file name, so the search goes
        // on to the program on the PATH.
        QTest::newRow("user's hidden entry hides the system one")
            << EntryFiles{{u"home"_s, u"vlc.desktop"_s, hidden},
                          {u"system1"_s, u"vlc.desktop"_s, validEntry()}}
            << true << u"bin/vlc"_s;
        // Masking goes by file name, so a hidden vlc.desktop has no effect on
        // org.videolan.VLC.desktop. Nothing is on the PATH here that could be found in its place.
        QTest::newRow("hidden entry, other name still found")
            << EntryFiles{{u"home"_s, u"vlc.desktop"_s, hidden},
                          {u"system1"_s, u"org.videolan.VLC.desktop"_s, validEntry()}}
            << false << u"system1/applications/org.videolan.VLC.desktop"_s;
        // A key belongs to the group header above it. Here Hidden=true comes after the action's
        // header, so the entry itself stays visible.
        QTest::newRow("Hidden of an action is not the entry's")
            << EntryFiles{{u"system1"_s, u"vlc.desktop"_s,
                           validEntry() + u"[Desktop Action x]\nHidden=true\n"_s}}
            << false << u"system1/applications/vlc.desktop"_s;
        // validEntry() ends with its Exec line, still inside the main group, so the appended
        // TryExec counts for the entry. Its program does not exist, the entry is passed over, and
        // nothing else is left to find.
        QTest::newRow("TryExec missing")
            << EntryFiles{{u"system1"_s, u"vlc.desktop"_s,
                           validEntry() + u"TryExec=/nonexistent/vlc\n"_s}}
            << false << QString();
        // A TryExec without a slash is looked up on the PATH, where findsVlc has installed vlc.
        QTest::newRow("TryExec found on the PATH")
            << EntryFiles{{u"system1"_s, u"vlc.desktop"_s, validEntry() + u"TryExec=vlc\n"_s}}
            << true << u"system1/applications/vlc.desktop"_s;
        QTest::newRow("program on the PATH only") << EntryFiles{} << true << u"bin/vlc"_s;
        QTest::newRow("nowhere") << EntryFiles{} << false << QString();
    }
    void findsVlc() {
        QFETCH(EntryFiles, entries);
        QFETCH(bool, onPath);
        QFETCH(QString, expected);
        for (const EntryFile& entry : entries)
            writeFile(dir(entry.directory) + u"/applications/"_s + entry.name, entry.text);
        if (onPath)
            installExecutable(dir(u"bin"_s) + u"/vlc"_s);

        TestModel t;
        const std::optional<QUrl> found = ModelTestAccess::vlcApplicationURL(*t.model);
        // An empty expectation stands for no result at all. dir() would turn it into a path, so it
        // needs a branch of its own.
        if (expected.isEmpty()) {
            QCOMPARE(found, std::nullopt);
        } else {
            QVERIFY(found);
            QCOMPARE(*found, QUrl::fromLocalFile(dir(expected)));
        }
    }

    // Installing VLC while the application runs needs no restart.
    void looksAfreshOnEveryCall() {
        // One model is asked both times, so an answer remembered from the first call would fail
        // the second comparison.
        TestModel t;
        QCOMPARE(ModelTestAccess::vlcApplicationURL(*t.model), std::nullopt);
        installExecutable(dir(u"bin"_s) + u"/vlc"_s);
        QCOMPARE(ModelTestAccess::vlcApplicationURL(*t.model),
                 QUrl::fromLocalFile(dir(u"bin/vlc"_s)));
    }

    void opensThroughTheDesktopEntry() {
        // The blank in the directory name makes the quotes in the Exec line matter: without them
        // the path would split in two. arg() fills in both %1 marks and leaves %i and %U as they
        // are.
        const QString program = dir(u"program dir/vlc"_s);
        installStandIn(program);
        // A backslash is escaped twice: once as a string value, once inside Exec's quotes.
        writeFile(dir(u"system1/applications/vlc.desktop"_s), uR"([Desktop Entry]
Type=Application
TryExec=%1
Exec = "%1" --started-from-file "two words" "back\\\\slash" %i %U
)"_s.arg(program));
        TestModel t;
        // The prompt says that VLC is not available, yet the hand-over succeeds: openInVlc() makes
        // its own search and does not go by the flag.
        const ExternalPlayerPrompt prompt = arrangePrompt(t, /*vlcAvailable=*/false);
        const auto session = t.model->localPlaybackSession();
        const auto errorText = t.model->localPlaybackErrorMessage();

        t.model->openInVlc();
        QTRY_COMPARE(t.model->statusMessage(), u"Opened in VLC: Tom & Jerry"_s);
        const Launch launch = awaitLaunch();
        // %i disappears and %U becomes the playlist's path. The four backslashes in the file
        // become two when the string value is read, and one when the quotes are resolved.
        QCOMPARE(launch.arguments, (QStringList{u"--started-from-file"_s, u"two words"_s,
                                                u"back\\slash"_s, onlyPlaylist()}));
        // A hand-over does not end the session, so the prompt, the session and the error text must
        // all be as they were before.
        QCOMPARE(t.model->externalPlayerPrompt(), prompt);
        QCOMPARE(t.model->localPlaybackSession(), session);
        QCOMPARE(t.model->localPlaybackErrorMessage(), errorText);
    }

    // VLC cannot send headers, so the token travels in the URL, but only inside a file of the
    // user's own: the command line of a process is open to every local user.
    void tokenReachesVlcOnlyThroughAPrivatePlaylist() {
        installStandIn(dir(u"bin/vlc"_s));
        TestModel t;
        const ExternalPlayerPrompt prompt = arrangePrompt(t, true);

        t.model->openInVlc();
        const Launch launch = awaitLaunch();
        // onlyPlaylist() is empty unless there is exactly one file. Together with the next check
        // this shows that one playlist was written, in the runtime directory, and that its path
        // was the sole argument.
        QCOMPARE(launch.arguments, QStringList{onlyPlaylist()});
        QVERIFY(onlyPlaylist().startsWith(dir(u"runtime/"_s)));
        for (const QString& argument : launch.arguments)
            QVERIFY(!argument.contains(kToken));
        // Read and write for the owner, nothing for the group or others, as the script saw it
        // while it ran.
        QCOMPARE(launch.playlistMode, u"600"_s);

        const QList<QByteArray> lines = launch.playlist.split('\n');
        QCOMPARE(lines.size(), 4); // three lines, each ended
        QCOMPARE(lines[0], "#EXTM3U");
        QCOMPARE(lines[1], "#EXTINF:-1,Tom & Jerry");
        const QUrl streamed(QString::fromLatin1(lines[2]));
        QCOMPARE(streamed, prompt.streamURL);
        QCOMPARE(streamed.path(), u"/api/files/stream"_s);
        const QList<std::pair<QString, QString>> query = QUrlQuery(streamed).queryItems();
        // Three items although the file name contains an ampersand: written unencoded, it would
        // split the query there and make a fourth.
        QCOMPARE(query.size(), 3);
        QCOMPARE(query[0], std::pair(u"name"_s, u"Tom & Jerry.mkv"_s));
        // Only the key is compared, since the test does not set the value.
        QCOMPARE(query[1].first, u"clientId"_s);
        QCOMPARE(query[2], std::pair(u"authToken"_s, kToken));
    }

    void titleCannotAddPlaylistLines_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entryLine");
        // Line breaks are removed, not replaced, so the two extra lines, one of them a stream
        // address, end up as text within the title.
        QTest::newRow("newline") << u"A\n#EXTINF:-1,B\nhttp://127.0.0.1:1/x"_s
                                 << u"#EXTINF:-1,A#EXTINF:-1,Bhttp://127.0.0.1:1/x"_s;
        QTest::newRow("carriage return and tab") << u"A\r\tB"_s << u"#EXTINF:-1,AB"_s;
        QTest::newRow("Unicode line separators")
            << u"A\u2028B\u2029C\u0085D"_s << u"#EXTINF:-1,ABCD"_s;
        // The filter must not touch ordinary text outside ASCII, which goes into the playlist as
        // UTF-8.
        QTest::newRow("accents kept") << u"Amélie – 日本"_s << u"#EXTINF:-1,Amélie – 日本"_s;
    }
    void titleCannotAddPlaylistLines() {
        QFETCH(QString, title);
        QFETCH(QString, entryLine);
        const QByteArray text =
            ExternalPlayerPlaylist::contents(QUrl(u"http://127.0.0.1:1/s"_s), title);
        QCOMPARE(text, "#EXTM3U\n" + entryLine.toUtf8() + "\nhttp://127.0.0.1:1/s\n");
    }

    void notInstalled() {
        TestModel t;
        // The prompt claims that VLC is available although neither an entry nor a program exists,
        // so the message has to come from the search made by openInVlc().
        arrangePrompt(t, true);
        t.model->setStatusMessage(u"before"_s);
        t.model->openInVlc();
        QCOMPARE(t.model->statusMessage(), u"VLC is not installed."_s);
        // Gives a late status the time to appear: the message must not be replaced afterwards.
        QTest::qWait(50);
        QCOMPARE(t.model->statusMessage(), u"VLC is not installed."_s);
        // No file with the token may remain when there is no program to read it.
        QVERIFY(runtimeFiles().isEmpty());
    }

    void withoutAPromptNothingHappens() {
        // With a program in place, the missing prompt is the only thing that can keep it from
        // starting.
        installStandIn(dir(u"bin/vlc"_s));
        TestModel t;
        t.model->setStatusMessage(u"before"_s);
        t.model->openInVlc();
        QTest::qWait(50);
        QCOMPARE(t.model->statusMessage(), u"before"_s);
        // The script gives its record this name as its last step, so its absence shows that no run
        // has completed.
        QVERIFY(!QFileInfo::exists(dir(u"record"_s)));
    }

    void failuresAreReported_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<RuntimeDirectory>("runtime");
        QTest::addColumn<QString>("status");
        const QString noRuntime = u"Could not open VLC: no private runtime directory "
                                  "(XDG_RUNTIME_DIR) for the playlist of the stream"_s;
        // Without TryExec the entry counts as installed, so the missing program shows only when it
        // is started.
        QTest::newRow("entry's program missing")
            << u"[Desktop Entry]\nExec=/nonexistent/vlc %U\n"_s << RuntimeDirectory::Private
            << u"Could not open VLC: could not start /nonexistent/vlc"_s;
        QTest::newRow("malformed Exec")
            << u"[Desktop Entry]\nExec=\"vlc %U\n"_s << RuntimeDirectory::Private
            << u"Could not open VLC: its desktop entry has a malformed Exec line"_s;
        // validEntry() names vlc, which is not on the PATH here either. That the runtime directory
        // is reported, and not a failed start, shows that it is checked first.
        QTest::newRow("no runtime directory")
            << validEntry() << RuntimeDirectory::Unset << noRuntime;
        QTest::newRow("runtime directory open to others")
            << validEntry() << RuntimeDirectory::OpenToOthers << noRuntime;
    }
    void failuresAreReported() {
        QFETCH(QString, entry);
        QFETCH(RuntimeDirectory, runtime);
        QFETCH(QString, status);
        writeFile(dir(u"home/applications/vlc.desktop"_s), entry);
        if (runtime == RuntimeDirectory::Unset)
            qunsetenv("XDG_RUNTIME_DIR");
        // Others get read and search rights but no write access, and that is already enough for a
        // refusal.
        if (runtime == RuntimeDirectory::OpenToOthers)
            QVERIFY(QFile::setPermissions(dir(u"runtime"_s),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther));
        TestModel t;
        const ExternalPlayerPrompt prompt = arrangePrompt(t, true);
        t.model->openInVlc();
        QTRY_COMPARE(t.model->statusMessage(), status);
        // A playlist written before a failed start must be gone again once the failure is
        // reported.
        QVERIFY(runtimeFiles().isEmpty());
        QCOMPARE(t.model->externalPlayerPrompt(), prompt);
    }

    // VLC reads the playlist as it starts, whatever the windows do meanwhile: neither a later
    // hand-over, nor closing the panel, nor choosing another TV, nor the window's end takes it.
    void playlistOutlivesTheSessionAndTheModel() {
        installStandIn(dir(u"bin/vlc"_s));
        auto t = std::make_unique<TestModel>();
        arrangePrompt(*t, true);
        handOver(*t);
        // The same prompt handed over twice makes two files: the second neither replaces nor
        // removes the first.
        handOver(*t);
        QCOMPARE(runtimeFiles().size(), 2);

        t->model->closeLocalPlayback(true);
        QCOMPARE(runtimeFiles().size(), 2);
        // The prompt is set up afresh, because openInVlc() does nothing without one.
        arrangePrompt(*t, true);
        handOver(*t);
        TVEndpoint otherTV;
        otherTV.name = u"Bedroom"_s;
        otherTV.host = u"127.0.0.1"_s;
        otherTV.port = 1;
        t->model->selectDevice(otherTV);
        QCOMPARE(runtimeFiles().size(), 3);

        TestModel otherWindow;
        arrangePrompt(otherWindow, true);
        handOver(otherWindow);
        t.reset();
        // Leaves time for any removal set off by the end of the first model to happen before the
        // files are counted.
        QTest::qWait(50);
        const QStringList kept = runtimeFiles();
        // Two playlists from the first prompt, one from after the panel was closed and one from
        // the other window.
        QCOMPARE(kept.size(), 4);
        // For a file owned by the current user Qt reports the owner's rights a second time as
        // ReadUser and WriteUser, so mode 600 yields all four flags.
        for (const QString& name : kept)
            QCOMPARE(QFile::permissions(dir(u"runtime/"_s + name)),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // Each playlist has its own time: one whose time is up goes, the one still in its time stays.
    void playlistGoesWhenItsTimeIsUp() {
        installStandIn(dir(u"bin/vlc"_s));
        TestModel t;
        arrangePrompt(t, true);
        handOver(t);
        const QStringList first = runtimeFiles();
        QCOMPARE(first.size(), 1);

        // The new time holds for playlists kept from now on. The first was kept with an hour and
        // must not be shortened by this call.
        ExternalPlayerPlaylistKeeper::instance().setRetention(std::chrono::milliseconds(0));
        handOver(t);
        // Comparing names, not just the count, shows that the second playlist is the one that
        // went.
        QTRY_COMPARE(runtimeFiles(), first);
    }

    // The child program hands a playlist over and ends with it still in its time.
    void playlistGoesWhenTheProgramEnds_data() {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QByteArray>("afterEventLoop");
        QTest::newRow("the event loop quits") << QByteArray("quit") << QByteArray("removed");
        QTest::newRow("main returns without one") << QByteArray("return") << QByteArray();
    }
    void playlistGoesWhenTheProgramEnds() {
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, afterEventLoop);
        QProcess child;
        // The child inherits the variables set by init(), so it writes its playlist into this
        // case's runtime directory.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildEnding), QString::fromLatin1(ending));
        child.setProcessEnvironment(environment);
        // Starts this same program without arguments; the variable alone makes main take the
        // child's role.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        // value() returns an empty array past the end of the list, so a child that printed nothing
        // fails here instead of causing an access out of range.
        QVERIFY(QString::fromUtf8(lines.value(0)).startsWith(dir(u"runtime/"_s)));
        // For "return" the output is the path and a line break. Splitting it gives the path and an
        // empty piece, which matches the empty expectation.
        QCOMPARE(lines.value(1), afterEventLoop);
        // In the "return" row this is the actual check, as that child prints nothing about the
        // file's fate.
        QVERIFY(runtimeFiles().isEmpty());
    }

    void execCommandLines_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The blank shows that the path is put in as one piece and is not split into arguments
        // afterwards.
        const QString f = u"/run/user/1000/p l.m3u8"_s;
        QTest::newRow("plain %U") << u"/usr/bin/vlc --started-from-file %U"_s << true
                                  << u"/usr/bin/vlc"_s << QStringList{u"--started-from-file"_s, f};
        QTest::newRow("%f %F %u alike")
            << u"vlc %f %F %u"_s << true << u"vlc"_s << QStringList{f, f, f};
        QTest::newRow("quoted program and argument")
            << u"\"/opt/my vlc/vlc\" \"a  b\" %U"_s << true << u"/opt/my vlc/vlc"_s
            << QStringList{u"a  b"_s, f};
        // Inside quotes a backslash escapes only the quote, the backtick, the dollar sign and
        // itself. Before another character it stays, so \n comes out as a backslash and an n, not
        // as a line break. The line has no file code, hence the path at the end.
        QTest::newRow("escapes inside quotes")
            << u"vlc \"\\\"q\\\" \\` \\$HOME \\\\ \\n\""_s << true << u"vlc"_s
            << QStringList{u"\"q\" ` $HOME \\ \\n"_s, f};
        // Outside quotes the backslash makes the blank literal, so it no longer separates a from
        // b.
        QTest::newRow("backslash outside quotes")
            << u"vlc a\\ b %U"_s << true << u"vlc"_s << QStringList{u"a b"_s, f};
        QTest::newRow("quotes join with their neighbours")
            << u"vlc --x=\"1 2\"y %U"_s << true << u"vlc"_s << QStringList{u"--x=1 2y"_s, f};
        // A code that stands alone takes its whole argument with it, while one inside an argument
        // leaves the rest: --name=%c becomes --name=.
        QTest::newRow("other field codes dropped") << u"vlc %i %c %k --name=%c %U %d"_s << true
                                                   << u"vlc"_s << QStringList{u"--name="_s, f};
        QTest::newRow("%% is a percent sign")
            << u"vlc 100%% %U"_s << true << u"vlc"_s << QStringList{u"100%"_s, f};
        QTest::newRow("file inside an argument")
            << u"vlc --open=%u"_s << true << u"vlc"_s << QStringList{u"--open="_s + f};
        // Quotes make an argument count even when it is empty, unlike a dropped field code.
        QTest::newRow("quoted empty argument kept")
            << u"vlc \"\" %U"_s << true << u"vlc"_s << QStringList{QString(), f};
        // Without a file code the playlist would not reach the program, so its path is added as
        // the last argument.
        QTest::newRow("no file code: file appended")
            << u"vlc --one"_s << true << u"vlc"_s << QStringList{u"--one"_s, f};
        QTest::newRow("tabs and runs of spaces")
            << u"  vlc\t\t%U  "_s << true << u"vlc"_s << QStringList{f};
        QTest::newRow("unterminated quote") << u"vlc \"%U"_s << false << QString() << QStringList();
        QTest::newRow("trailing backslash")
            << u"vlc %U \\"_s << false << QString() << QStringList();
        QTest::newRow("blank") << u"   "_s << false << QString() << QStringList();
        // An empty argument is allowed, but an empty program name is not.
        QTest::newRow("empty program") << u"\"\" %U"_s << false << QString() << QStringList();
    }
    void execCommandLines() {
        QFETCH(QString, exec);
        QFETCH(bool, valid);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // This path must stay equal to f in the data function, which the expected arguments are
        // built from.
        const auto command =
            desktopApplications::execCommandLine(exec, u"/run/user/1000/p l.m3u8"_s);
        QCOMPARE(command.has_value(), valid);
        // For a rejected line command holds no value and must not be dereferenced.
        if (valid) {
            QCOMPARE(command->program, program);
            QCOMPARE(command->arguments, arguments);
        }
    }

private:
    // Usable only after init() has filled root_.
    QString dir(const QString& relative) const { return root_->filePath(relative); }

    // Serves the cases that only look for the program and never start it; those that do start it
    // use installStandIn().
    static void installExecutable(const QString& path) {
        writeFile(path, u"#!/bin/sh\nexit 0\n"_s);
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A shell script in VLC's place that records what it was started with, once, into "record".
    void installStandIn(const QString& path) const {
        // The script fills record.tmp and renames it last, so awaitLaunch() never sees a
        // half-written record. The empty for loop leaves the final argument in last. If a record
        // already exists, mv puts the new one inside it and the old files stay as they are. arg()
        // replaces only %1; %s and %a reach the shell unchanged.
        writeFile(path, uR"(#!/bin/sh
PATH=/usr/bin:/bin
out='%1'
mkdir "$out.tmp"
printf '%s\n' "$@" > "$out.tmp/args"
for last; do :; done
stat -c %a "$last" > "$out.tmp/mode" 2>/dev/null
cat "$last" > "$out.tmp/playlist" 2>/dev/null
mv "$out.tmp" "$out"
)"_s.arg(dir(u"record"_s)));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    Launch awaitLaunch() const {
        const QString record = dir(u"record"_s);
        // Without a record after ten seconds the result is an empty Launch, so the caller's
        // comparison fails and the test does not hang.
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000))
            return {};
        Launch launch;
        // The script writes one line for each argument, so an argument that itself contained a
        // line break would be read as two.
        launch.arguments = QString::fromUtf8(readAll(record + u"/args"_s)).split(u'\n');
        launch.arguments.removeLast(); // the empty text after the last line
        launch.playlistMode = QString::fromUtf8(readAll(record + u"/mode"_s)).trimmed();
        launch.playlist = readAll(record + u"/playlist"_s);
        return launch;
    }

    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the prompt in the stand-in and waits until it has started and the status says so.
    void handOver(TestModel& t) const {
        // An old record has to go first, or awaitLaunch() would take it for the new run. The call
        // also succeeds when there is none yet.
        QVERIFY(QDir(dir(u"record"_s)).removeRecursively());
        // Resetting the status keeps the message of an earlier hand-over from satisfying the last
        // check.
        t.model->setStatusMessage(u"before"_s);
        t.model->openInVlc();
        QVERIFY(!awaitLaunch().arguments.isEmpty());
        QTRY_COMPARE(t.model->statusMessage(), u"Opened in VLC: Tom & Jerry"_s);
    }

    // The listing is sorted by name, so two listings of the same files compare equal.
    QStringList runtimeFiles() const { return QDir(dir(u"runtime"_s)).entryList(QDir::Files); }

    // The path of the one playlist in the runtime directory.
    QString onlyPlaylist() const {
        const QStringList files = runtimeFiles();
        // Several files give an empty path just as none does, so a comparison fails instead of
        // picking one of them.
        return files.size() == 1 ? dir(u"runtime/"_s + files.first()) : QString();
    }

    // A session whose stream could not be decoded, with a token stored for its TV.
    static ExternalPlayerPrompt arrangePrompt(TestModel& t, bool vlcAvailable) {
        ModelTestAccess::storeAuthToken(*t.model, kToken, 3600, kTV);
        const QString name = u"Tom & Jerry.mkv"_s;
        // Built after the token is stored, because the address has to carry it as authToken.
        const QUrl stream = ModelTestAccess::streamURL(*t.model, name, kTV).value_or(QUrl());
        const ExternalPlayerPrompt prompt{stream, name, u"Tom & Jerry"_s, vlcAvailable};
        // Session, error text and prompt are set directly, without any playback, and all share one
        // stream and title.
        ModelTestAccess::set(t.model->localPlaybackSession,
                             std::optional<LocalPlaybackSession>(
                                 {QUuid::createUuid(), name, u"Tom & Jerry"_s, stream}));
        ModelTestAccess::set(t.model->localPlaybackErrorMessage,
                             std::optional<QString>(u"could not decode"_s));
        ModelTestAccess::set(t.model->externalPlayerPrompt,
                             std::optional<ExternalPlayerPrompt>(prompt));
        return prompt;
    }

    // An optional, so that init() can destroy the directory and create a new one for each case.
    std::optional<QTemporaryDir> root_;
};

// With kChildEnding set, this program is the child of playlistGoesWhenTheProgramEnds instead.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // The role has to be settled before qExec(), which would otherwise run the whole suite again
    // inside the child.
    const QByteArray ending = qgetenv(kChildEnding);
    if (!ending.isEmpty())
        return handOverAndEnd(application, ending);
    ExternalPlayerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_external_player.moc"
