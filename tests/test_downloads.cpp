/*
 * Runs the model's file download against a fake TV and checks the status text, the progress, the
 * request, the saved bytes and what is left in the folder. DownloadFixture joins a paired model,
 * the TV, a save panel with a prepared answer and a temporary directory. A test sets the TV's
 * route and the panel's answer first, then starts the download and waits for its task, and only
 * then looks at the results. Tests that act in the middle keep the task and wait for progress
 * before they go on. A download that fails must leave an old file unchanged and no partial file
 * beside it.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/ProcessMemory.h"
#include "support/TestModel.h"
#include "support/TestSavePanel.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Reaches the download's private side: its inactivity limit.
class DownloadTestAccess {
public:
    // Takes seconds, fractions included, so a test can sit out a silent TV in 0.3 s. The tests
    // call it before they start the download.
    static void setInactivityLimit(DwexMacModel& model, double seconds) {
        model.downloadInactivityLimitSeconds_ = seconds;
    }
};

namespace {

const QString kDownloadPath = QStringLiteral("/api/files/download");
// failed() spells this name out in its text, so the two must change together.
const QString kName = QStringLiteral("Movie.mkv");
const QByteArray kOldContent = "the file that was here before";

// A 200 that announces 8 MiB, sends the first 300 000 bytes and then goes
// silent with the connection open: a transfer caught in the middle.
FakeReply halfSent() {
    // 300 000 of 8 388 608 bytes are about 3.6 percent, enough to lift the progress above zero,
    // which the tests wait for before they cancel or start a second download.
    return FakeReply::generated(8 * 1024 * 1024).stalledAfter(300'000);
}

// Every status text the model showed, in order, each once in a row, and the
// highest download progress seen.
class StatusRecorder : public QObject {
public:
    // The model must outlive the recorder, which keeps a reference to it. The tests declare the
    // recorder after the fixture, so it is destroyed first.
    explicit StatusRecorder(DwexMacModel& model) : model_(model) {
        connect(&model, &DwexMacModel::willChange, this, &StatusRecorder::note);
    }
    // Notes once more before answering, since a value set after the last signal would otherwise be
    // absent from the list.
    QStringList texts() {
        note();
        return texts_;
    }
    // The filter is case-sensitive and needs the blank, so neither "Downloaded ..." nor "Canceling
    // download..." passes it.
    QStringList progressTexts() { return texts().filter(QStringLiteral("Downloading ")); }
    double highestProgress() {
        note();
        return highestProgress_;
    }

private:
    void note() {
        const QString text = model_.statusMessage();
        // The signal also comes when the text is unchanged, so only a text unlike the last one is
        // added: A, A, B, A is kept as A, B, A.
        if (texts_.isEmpty() || texts_.last() != text)
            texts_.append(text);
        // The progress is back at zero once a download is over, so its peak has to be kept while
        // it runs.
        highestProgress_ = std::max(highestProgress_, model_.currentDownloadProgress());
    }

    DwexMacModel& model_;
    QStringList texts_;
    double highestProgress_ = 0;
};

// Gives an empty array for a file that cannot be opened, so a missing file looks like an empty
// one; the tests compare the folder's entries as well to tell them apart.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Caps the size of any file this process writes, the way a full disk stops a
// write, and lifts the cap again.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the download can report. This comes before the
        // cap, so no write meets the limit with the default action in place.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = previous_;
        // Only the soft limit is lowered. A process without privileges may raise it again up to
        // the hard limit, which the destructor relies on.
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() {
        // The limit goes first and the handler second, the reverse of the constructor, so the
        // signal stays ignored for as long as the cap holds.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Keeps a folder from taking new entries while it lives. Permission bits do
// not stop root, so for root the folder becomes immutable instead, where the
// file system allows it.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : path_(std::move(path)) {
        // The two branches match those of the destructor. Without root the owner keeps read and
        // execute, so the files inside can still be listed and read, but none can be added,
        // renamed or removed.
        if (geteuid() == 0)
            readOnly_ = setImmutable(true);
        else
            readOnly_ = QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Has to run before the temporary directory is deleted, because entries of a read-only folder
    // cannot be removed. A folder that was never changed is left as it is.
    ~ReadOnlyFolder() {
        if (!readOnly_)
            return;
        if (geteuid() == 0)
            setImmutable(false);
        else
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A copy would make the folder writable again when it is destroyed, while the first object
    // still counts on it being read-only.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isReadOnly() const { return readOnly_; }

private:
    // Reads the folder's flags, changes the one bit and writes them back, so other flags set on it
    // survive. Returns false if the folder cannot be opened or the file system refuses either
    // call, and the caller then skips its test.
    bool setImmutable(bool immutable) const {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    const QString path_;
    // True only if the change in the constructor succeeded; the destructor undoes nothing
    // otherwise.
    bool readOnly_ = false;
};

// A paired model with a fake TV and a save dialog that answers with a place in
// a temporary directory.
struct DownloadFixture {
    DownloadFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        pair();
    }
    // Puts the model into the paired state directly, with no pairing exchange. The token "tok" is
    // the one the tests expect in the request's header.
    void pair() {
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 3600, t.baseURL());
        ModelTestAccess::set(t.model->isControlPaired, true);
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Only sets the panel's answer and creates nothing on disk. A test that leaves this out gets a
    // dismissed dialog.
    void chooses(const QString& relative) { panel->answer = QUrl::fromLocalFile(path(relative)); }
    // Returns when the download is over. Tests that have to act while it runs call downloadFile
    // themselves and hold on to the task.
    void download(const QString& name = kName) { awaitTask(t.model->downloadFile(name)); }
    // Every file and folder under the directory, hidden ones too.
    QStringList entries() const {
        QStringList found;
        // Hidden entries are included so that a leftover temporary file is found even if its name
        // starts with a dot.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(dir.path()).relativeFilePath(it.next()));
        // QDirIterator promises no order, and the tests compare whole lists.
        found.sort();
        return found;
    }
    void expectIdle() const {
        QVERIFY(!t.model->isDownloading());
        QCOMPARE(t.model->currentDownloadProgress(), 0.0);
        QCOMPARE(t.model->currentDownloadFileName(), QString());
    }

    // The panel has to stand before the model, whose initializer takes it. Destruction goes the
    // other way and removes the directory while the model still lives, so a test ends its download
    // before it returns.
    std::shared_ptr<TestSavePanel> panel = std::make_shared<TestSavePanel>();
    TestModel t{panel};
    FakeTV tv;
    QTemporaryDir dir;
};

QString failed(const QString& reason) {
    return QStringLiteral("Download failed for Movie.mkv: ") + reason;
}

} // namespace

class DownloadsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }

    // --- A whole download --------------------------------------------------

    void writesTheBodyToTheChosenPlace_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("lengthKnown");
        // 3 145 745 bytes: the odd 17 make sure that the end of the body does not fall on a block
        // boundary.
        const qint64 size = 3 * 1024 * 1024 + 17;
        QTest::newRow("with a length") << kName << FakeReply::generated(size) << size << true;
        // A chunked reply carries no Content-Length, so there is no total to measure against and
        // the progress stays at 0% until the end.
        QTest::newRow("without a length")
            << kName << FakeReply::generated(size).chunked() << size << false;
        // The length is known here but zero, which allows no fraction either; the expected
        // progress is that of an unknown length.
        QTest::newRow("empty") << kName << FakeReply::generated(0) << qint64(0) << true;
        // Each of these characters has a meaning of its own in a URL. Left unescaped, the & would
        // end the value and the # would cut off the rest.
        QTest::newRow("query characters in the name")
            << "a&b=c+d %41/e#f?.mkv" << FakeReply::generated(1000) << qint64(1000) << true;
        QTest::newRow("201") << kName << FakeReply::generated(1000, 201) << qint64(1000) << true;
    }
    void writesTheBodyToTheChosenPlace() {
        QFETCH(QString, name);
        QFETCH(FakeReply, reply);
        QFETCH(qint64, size);
        QFETCH(bool, lengthKnown);
        DownloadFixture f;
        // The reply brings a new token. The request must still carry "tok", since "fresh" arrives
        // only with the answer, and afterwards the stored token must be the new one.
        f.tv.setRoute("GET", kDownloadPath,
                      reply.withHeader("X-Yoxa-Auth-Token", "fresh")
                          .withHeader("X-Yoxa-Auth-Expires-In", "600"));
        f.chooses(QStringLiteral("saved.bin"));
        StatusRecorder statuses(*f.t.model);

        f.download(name);

        // The status names the file as the TV does, not as the user saved it, which is why the
        // destination has a different name.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Downloaded ") + name);
        QCOMPARE(contentOf(f.path("saved.bin")), FakeReply::generatedBytes(0, size));
        QCOMPARE(f.entries(), QStringList{"saved.bin"});
        f.expectIdle();
        const QStringList progress = statuses.progressTexts();
        const QString prefix = QStringLiteral("Downloading ") + name + QStringLiteral("... ");
        // The 0% text must be shown for every row, even for an empty body, and first() needs at
        // least one entry.
        QCOMPARE(progress.first(), prefix + "0%");
        if (lengthKnown && size > 0) {
            QCOMPARE(progress.last(), prefix + "100%");
            QCOMPARE(statuses.highestProgress(), 1.0);
        } else {
            QCOMPARE(progress, QStringList{prefix + "0%"});
            QCOMPARE(statuses.highestProgress(), 0.0);
        }

        const QList<RecordedRequest> requests = f.tv.requestsTo(kDownloadPath);
        // One download is one request: nothing is asked in advance or repeated.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().queryItems,
                 (QList<RecordedRequest::QueryItem>{{QStringLiteral("name"), name}}));
        QCOMPARE(requests.first().header("X-Yoxa-Client-Id"),
                 ModelTestAccess::controlClientId(*f.t.model).toUtf8());
        QCOMPARE(requests.first().header("X-Yoxa-Auth-Token"), QByteArray("tok"));
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                 QStringLiteral("fresh"));
    }

    void aLargeDownloadNeverHoldsTheFile() {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer adds memory and work of its own, so under it the file is smaller and
        // the memory check further down is left out.
        const qint64 size = qint64(64) * 1024 * 1024;
#else
        const qint64 size = qint64(256) * 1024 * 1024;
#endif
        DownloadFixture f;
        // The limit is on silence, not on the whole transfer: the TV sends at a
        // pace that makes the transfer take twice the limit, 600 intervals of
        // 10 ms, however fast the machine. The limit is far above any pause
        // that load puts between two pieces.
        constexpr double limitSeconds = 3;
        f.tv.setRoute(
            "GET", kDownloadPath,
            FakeReply::generated(size).paced(Pace{size / 600, std::chrono::milliseconds(10)}));
        f.chooses(kName);
        DownloadTestAccess::setInactivityLimit(*f.t.model, limitSeconds);
        QElapsedTimer clock;
        clock.start();
        // Taken after the fixture is built, so its memory does not count as growth.
        const qint64 before = residentKiB();
        qint64 highest = before;
        // The timer fires in the event loop that runs while the download is awaited, so it sees
        // the peak and not only the state at the end.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler,
                         [&highest] { highest = std::max(highest, residentKiB()); });
        sampler.start(20);

        f.download();

        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Downloaded Movie.mkv"));
        // Without this check a fast transfer would pass without ever outlasting the limit, and the
        // test would prove nothing about it.
        QVERIFY2(clock.elapsed() > 1000 * limitSeconds, "the TV sent the body too fast");
        QFile saved(f.path(kName));
        QCOMPARE(saved.size(), size);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Compares the start, a place off any block boundary in the middle and the last 4096
        // bytes, which finds shifted or missing pieces without loading the whole file.
        for (const qint64 offset : {qint64(0), size / 2 + 7, size - 4096}) {
            saved.seek(offset);
            QCOMPARE(saved.read(4096), FakeReply::generatedBytes(offset, 4096));
        }
#if !defined(__SANITIZE_ADDRESS__)
        const qint64 growthKiB = highest - before;
        // A body held in memory would add 256 MiB, more than five times the 48 MiB allowed here.
        // The fake TV lives in the same process, so its buffers are part of the growth.
        QVERIFY2(growthKiB < 48 * 1024,
                 qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(growthKiB)));
#endif
    }

    // --- Where the file goes --------------------------------------------------

    void theDialogProposesOnlyAPlainName_data() {
        // The expected name is the part after the last separator of either kind, without control
        // and format characters, leading dots and outer blanks. If nothing is left, it is
        // "download".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("plain") << "Movie (1).mkv"
                               << "Movie (1).mkv";
        QTest::newRow("slashes") << "../../.config/autostart/x.desktop"
                                 << "x.desktop";
        QTest::newRow("backslashes") << "..\\..\\Startup\\run.bat"
                                     << "run.bat";
        // Every leading dot goes, not just the first, since ".bashrc" would still be a hidden
        // file.
        QTest::newRow("leading dots") << "..bashrc"
                                      << "bashrc";
        QTest::newRow("only dots") << ".."
                                   << "download";
        QTest::newRow("trailing separator") << "movies/"
                                            << "download";
        QTest::newRow("control characters") << "a\u0007b\nc\u001b.mkv"
                                            << "abc.mkv";
        QTest::newRow("empty") << ""
                               << "download";
        // Shown as "rtlexe.jpg" while it is an executable.
        QTest::newRow("right-to-left override") << "rtl\u202egpj.exe"
                                                << "rtlgpj.exe";
        QTest::newRow("isolates and embeddings") << "\u2066a\u2069\u2067b\u2068\u202ac\u202c.mkv"
                                                 << "abc.mkv";
        QTest::newRow("zero-width and byte order marks") << "\ufeffMo\u200bvie\u2060.mkv\ufeff"
                                                         << "Movie.mkv";
        // These characters take two UTF-16 units each, U+E0041 being DB40 DC41, so they must be
        // judged as whole code points; a single unit does not show the category.
        QTest::newRow("format characters beyond the BMP") << "a\U000E0041\U000E007Fb.mkv"
                                                          << "ab.mkv";
        QTest::newRow("only format characters") << "\u202e\u200b"
                                                << "download";
        QTest::newRow("only blanks") << "  \t\u00a0\u3000"
                                     << "download";
        QTest::newRow("blanks around") << " \u00a0Movie.mkv\u2003 "
                                       << "Movie.mkv";
        QTest::newRow("blanks inside kept") << "My Movie.mkv"
                                            << "My Movie.mkv";
        // Blanks and dots alternate here, so removing each kind once is not enough: the stripping
        // has to go on until neither is in front.
        QTest::newRow("dots behind blanks") << " . .bashrc"
                                            << "bashrc";
        QTest::newRow("blanks behind a separator") << "movies/  "
                                                   << "download";
        QTest::newRow("letters of other scripts kept") << "Amélie – 日本 🎬.mkv"
                                                       << "Amélie – 日本 🎬.mkv";
    }
    void theDialogProposesOnlyAPlainName() {
        QFETCH(QString, name);
        QFETCH(QString, suggested);
        DownloadFixture f;

        f.download(name);

        // No place was chosen for this fixture, so the dialog is shown once and its answer counts
        // as a dismissal.
        QCOMPARE(f.panel->shown.size(), 1);
        const SavePanelOptions& shown = f.panel->shown.first();
        QCOMPARE(shown.suggestedName, suggested);
        QCOMPARE(shown.title, QStringLiteral("Download from TV"));
        QCOMPARE(shown.prompt, QStringLiteral("Download"));
        // The dialog was dismissed: nothing is asked of the TV.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Download canceled"));
        QVERIFY(f.tv.requestsTo(kDownloadPath).isEmpty());
        f.expectIdle();
    }

    void destinations_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("status");
        // The middle folder does not exist either, so the whole chain has to be created.
        QTest::newRow("folders that do not exist are made") << "new/deeper/Movie.mkv"
                                                            << "Downloaded Movie.mkv";
        QTest::newRow("an existing file is replaced") << "old/Movie.mkv"
                                                      << "Downloaded Movie.mkv";
        // "plain-file" is a file, so no folder can be made below it, whoever runs the test.
        QTest::newRow("a folder that cannot be made")
            << "plain-file/sub/Movie.mkv"
            << failed("The folder for the download could not be created.");
        QTest::newRow("a read-only folder")
            << "read-only/Movie.mkv"
            << failed("There is no permission to write in the chosen folder.");
    }
    void destinations() {
        QFETCH(QString, destination);
        QFETCH(QString, status);
        // The row is recognized by its path, so the folder's name here, in the table and in the
        // setup must agree.
        const bool readOnly = destination.startsWith(QStringLiteral("read-only"));
        DownloadFixture f;
        const QByteArray body = FakeReply::generatedBytes(0, 5000);
        f.tv.setRoute("GET", kDownloadPath, FakeReply::generated(body.size()));
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("old")));
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("read-only")));
        QVERIFY(writeFile(f.path(QStringLiteral("old/Movie.mkv")), kOldContent));
        QVERIFY(writeFile(f.path(QStringLiteral("read-only/Movie.mkv")), kOldContent));
        QVERIFY(writeFile(f.path(QStringLiteral("plain-file")), kOldContent));
        // Declared after the fixture and so destroyed before it, which makes the folder writable
        // again in time for the directory's removal. It stays empty for the other rows.
        std::optional<ReadOnlyFolder> readOnlyFolder;
        if (readOnly) {
            readOnlyFolder.emplace(f.path(QStringLiteral("read-only")));
            if (!readOnlyFolder->isReadOnly())
                QSKIP("Running as root, and this file system cannot make a folder immutable.");
        }
        // Taken when the setup is complete, so a failed download must leave exactly this list: no
        // temporary file and no half-made chain of folders.
        const QStringList entriesBefore = f.entries();
        f.chooses(destination);

        f.download();

        QCOMPARE(f.t.model->statusMessage(), status);
        f.expectIdle();
        if (status.startsWith(QStringLiteral("Downloaded"))) {
            QCOMPARE(contentOf(f.path(destination)), body);
        } else {
            QCOMPARE(f.entries(), entriesBefore);
            QCOMPARE(contentOf(f.path(QStringLiteral("read-only/Movie.mkv"))), kOldContent);
        }
    }

    // The file written beside the destination takes its place whole: a file it replaces keeps
    // its permissions, a new one gets those of any new file.
    void theReplacedFileKeepsItsPermissions_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("replacing a file") << true;
        QTest::newRow("a new file") << false;
    }
    void theReplacedFileKeepsItsPermissions() {
        QFETCH(bool, existing);
        DownloadFixture f;
        f.tv.setRoute("GET", kDownloadPath, FakeReply::generated(5000));
        const QString path = f.path(kName);
        // The mask can only be read by setting it, so it is set to any value and put back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // With a mask of 022 this gives 0644.
        mode_t expected = 0666 & ~mask;
        if (existing) {
            QVERIFY(writeFile(path, kOldContent));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            // 0640 differs from the 0644 that a new file gets under the common mask, so
            // permissions that were not carried over would show.
            expected = 0640;
        }
        f.chooses(kName);

        f.download();

        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Downloaded Movie.mkv"));
        QCOMPARE(contentOf(path), FakeReply::generatedBytes(0, 5000));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // st_mode also holds the file type; the mask keeps the permission bits and the set-id and
        // sticky bits.
        QCOMPARE(status.st_mode & 07777, expected);
        QCOMPARE(f.entries(), QStringList{kName});
    }

    void aFullDiskKeepsTheOldFile() {
        DownloadFixture f;
        f.tv.setRoute("GET", kDownloadPath, FakeReply::generated(4 * 1024 * 1024));
        QVERIFY(writeFile(f.path(kName), kOldContent));
        f.chooses(kName);
        {
            // The body is 4 MiB, so writing fails after a quarter of it. The cap holds for the
            // whole process and is kept to this block, so that it is gone before the results are
            // checked.
            FileSizeCap cap(1024 * 1024);
            f.download();
        }
        QCOMPARE(f.t.model->statusMessage(), failed("The file could not be written."));
        QCOMPARE(contentOf(f.path(kName)), kOldContent);
        QCOMPARE(f.entries(), QStringList{kName});
        f.expectIdle();
    }

    // --- Transfers that end early ---------------------------------------------

    void anUnfinishedTransferKeepsTheOldFile_data() {
        // A keyword for the TV's behaviour, which the test turns into a route. "half-sent" and
        // "cancel" share one route and differ only in who ends the transfer: the time limit or the
        // user.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("body shorter than its length")
            << "short" << failed("The TV ended the transfer before the whole file arrived.");
        QTest::newRow("no reply at all")
            << "closed" << failed("The TV sent a bad server response.");
        QTest::newRow("silent before the reply") << "stall" << failed("The request timed out.");
        QTest::newRow("silent in the middle of the body")
            << "half-sent" << failed("The request timed out.");
        QTest::newRow("cancelled in the middle of the body")
            << "cancel" << QStringLiteral("Download canceled");
    }
    void anUnfinishedTransferKeepsTheOldFile() {
        QFETCH(QString, how);
        QFETCH(QString, status);
        DownloadFixture f;
        if (how == "short")
            f.tv.setRoute("GET", kDownloadPath,
                          FakeReply::generated(1024 * 1024).truncatedAfter(300'000));
        else if (how == "closed")
            f.tv.setRoute("GET", kDownloadPath, FakeReply::closeWithoutReply());
        else if (how == "stall")
            f.tv.setRoute("GET", kDownloadPath, FakeReply::stall());
        else
            f.tv.setRoute("GET", kDownloadPath, halfSent());
        // Only the silent TVs are to reach the short limit; the others end by
        // themselves, however long load makes them take.
        const bool silent = how == "stall" || how == "half-sent";
        DownloadTestAccess::setInactivityLimit(*f.t.model, silent ? 0.3 : 60);
        QVERIFY(writeFile(f.path(kName), kOldContent));
        f.chooses(kName);
        StatusRecorder statuses(*f.t.model);

        // A QCoro task starts running at once, so the download is under way here while the test
        // keeps control and can cancel it.
        QCoro::Task<> running = f.t.model->downloadFile(kName);
        if (how == "cancel") {
            // Waits until part of the body has arrived; an earlier cancel would not test a file
            // that is half written.
            QTRY_VERIFY(f.t.model->currentDownloadProgress() > 0);
            f.t.model->cancelDownload();
            // Cancelling only asks: this text appears at once, and the final one when the task has
            // ended.
            QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Canceling download..."));
        }
        awaitTask(std::move(running));

        QCOMPARE(f.t.model->statusMessage(), status);
        // Looks through all texts, because a success shown for a moment would already be replaced
        // in the final status.
        QVERIFY(!statuses.texts().contains(QStringLiteral("Downloaded Movie.mkv")));
        QCOMPARE(contentOf(f.path(kName)), kOldContent);
        QCOMPARE(f.entries(), QStringList{kName});
        f.expectIdle();
    }

    // --- Refusals ---------------------------------------------------------------

    void aRefusalWritesNothing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("staysPaired");
        // A 404 or 500 concerns the file or the TV and leaves the pairing alone, while 401 and 429
        // end it.
        QTest::newRow("404") << FakeReply::text("no such file", 404)
                             << failed("Download failed (HTTP 404).") << true;
        QTest::newRow("401") << FakeReply::empty(401)
                             << failed("Pairing required: enter the 3-digit code shown on TV.")
                             << false;
        QTest::newRow("429") << FakeReply::empty(429)
                             << failed("Too many auth attempts. Wait before trying again.")
                             << false;
        // The body of an error reply must not end up in the chosen file, however long it is.
        QTest::newRow("500 with a body of 5 MiB") << FakeReply::generated(5 * 1024 * 1024, 500)
                                                  << failed("Download failed (HTTP 500).") << true;
    }
    void aRefusalWritesNothing() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, status);
        QFETCH(bool, staysPaired);
        DownloadFixture f;
        f.tv.setRoute("GET", kDownloadPath, reply);
        // The folder does not exist, so the empty list of entries below also proves that folders
        // are made only after the TV has accepted the request.
        f.chooses(QStringLiteral("missing-folder/Movie.mkv"));

        f.download();

        QCOMPARE(f.t.model->statusMessage(), status);
        QCOMPARE(f.entries(), QStringList());
        // The paired flag, the request for a new code and the stored token have to change
        // together; otherwise the window could ask for a code while an old token is still in use.
        QCOMPARE(f.t.model->isControlPaired(), staysPaired);
        QCOMPARE(f.t.model->requiresControlPairing(), !staysPaired);
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()).has_value(),
                 staysPaired);
        f.expectIdle();
    }

    // --- One download at a time -------------------------------------------------

    void aSecondDownloadLeavesTheFirstRunning() {
        DownloadFixture f;
        // The TV goes silent after the first part, so the first download stays open while the
        // second one is tried.
        f.tv.setRoute("GET", kDownloadPath, halfSent());
        f.chooses(kName);
        QCoro::Task<> first = f.t.model->downloadFile(kName);
        QTRY_VERIFY(f.t.model->currentDownloadProgress() > 0);

        f.download(QStringLiteral("Other.mkv"));

        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("Another download is already in progress"));
        // Still the dialog of the first download: the second is refused before the user is asked
        // for a place.
        QCOMPARE(f.panel->shown.size(), 1);
        QVERIFY(f.t.model->isDownloading());
        QCOMPARE(f.t.model->currentDownloadFileName(), kName);
        // The TV never finishes this reply, so the test has to end the download itself before the
        // fixture goes away.
        f.t.model->cancelDownload();
        awaitTask(std::move(first));
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Download canceled"));
        QCOMPARE(f.entries(), QStringList());
    }

    void downloadsShareOneSession() {
        DownloadFixture f;
        f.tv.setRoute("GET", kDownloadPath, FakeReply::generated(100));
        // The address is taken before the first download and compared after the second, so a
        // session made anew for either of them would show.
        QNetworkAccessManager* session = &ModelTestAccess::downloadSession(*f.t.model);
        for (const QString& name : {QStringLiteral("a.mkv"), QStringLiteral("b.mkv")}) {
            f.chooses(name);
            f.download(name);
            QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Downloaded ") + name);
        }
        QCOMPARE(&ModelTestAccess::downloadSession(*f.t.model), session);
        QCOMPARE(f.entries(), (QStringList{"a.mkv", "b.mkv"}));
    }

    void cancelWhileIdleDoesNothing() {
        DownloadFixture f;
        AnnouncementCounter announcements(*f.t.model);
        f.t.model->cancelDownload();
        // Not even a status text may change: "Canceling download..." would stay on the screen with
        // no download to replace it.
        QCOMPARE(announcements.count(), 0);
    }

    void withoutATVNothingIsAsked() {
        // Built without DownloadFixture, which would select a TV. The panel is kept in a variable
        // to show that the dialog never opened.
        auto panel = std::make_shared<TestSavePanel>();
        TestModel t(panel);
        awaitTask(t.model->downloadFile(kName));
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
        QVERIFY(panel->shown.isEmpty());
    }

    // --- Progress -----------------------------------------------------------------

    void progress_data() {
        // These rows go straight to the progress calculation, with no transfer, so they can use
        // counts that no test could send.
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status"); // empty: unchanged
        QTest::newRow("half") << qint64(512) << qint64(1024) << 0.5 << "Downloading m.mkv... 50%";
        // 1023 of 1024 is 99.9 percent; it is cut and not rounded, so 100% appears only when
        // everything is there.
        QTest::newRow("almost all")
            << qint64(1023) << qint64(1024) << 1023.0 / 1024 << "Downloading m.mkv... 99%";
        QTest::newRow("all") << qint64(1024) << qint64(1024) << 1.0 << "Downloading m.mkv... 100%";
        // A TV may send more than it announced; the fraction stops at 1.
        QTest::newRow("more than announced")
            << qint64(4096) << qint64(1024) << 1.0 << "Downloading m.mkv... 100%";
        // 2^62 and 2^62 + 1 are the same double, so the fraction is 1.0, while the percentage
        // comes from the whole numbers and stays at 99. Multiplying 2^62 by 100 would overflow a
        // qint64.
        QTest::newRow("huge counts")
            << (qint64(1) << 62) << (qint64(1) << 62) + 1 << 1.0 << "Downloading m.mkv... 99%";
        QTest::newRow("unknown length") << qint64(512) << qint64(-1) << 0.0 << "";
        QTest::newRow("zero length") << qint64(0) << qint64(0) << 0.0 << "";
    }
    void progress() {
        QFETCH(qint64, written);
        QFETCH(qint64, expected);
        QFETCH(double, progress);
        QFETCH(QString, status);
        TestModel t;
        ModelTestAccess::set(t.model->currentDownloadFileName, QStringLiteral("m.mkv"));
        // A marker text: if it is still there afterwards, the call left the status alone, as it
        // must when the length is unknown or zero.
        ModelTestAccess::set(t.model->statusMessage, QStringLiteral("before"));
        ModelTestAccess::updateDownloadProgress(*t.model, written, expected);
        QCOMPARE(t.model->currentDownloadProgress(), progress);
        QCOMPARE(t.model->statusMessage(), status.isEmpty() ? QStringLiteral("before") : status);
    }

    void whichRowShowsTheDownload_data() {
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<QString>("downloadName");
        QTest::addColumn<bool>("shown");
        // The match ignores case and the copy number in brackets, so "movie (1).mkv" belongs to
        // the row of Movie.mkv.
        QTest::newRow("a copy of the video") << true << "movie (1).mkv" << true;
        QTest::newRow("its subtitle") << true << "Movie.en.srt" << true;
        QTest::newRow("another file") << true << "Other.mkv" << false;
        // The name fits the row, so only the flag can make the answer false.
        QTest::newRow("no download runs") << false << "Movie.mkv" << false;
    }
    void whichRowShowsTheDownload() {
        QFETCH(bool, downloading);
        QFETCH(QString, downloadName);
        QFETCH(bool, shown);
        TestModel t;
        FileGroup row;
        row.id = kName;
        row.video = RemoteFile{kName};
        row.subtitles = {RemoteFile{QStringLiteral("Movie.en.srt")}};
        ModelTestAccess::set(t.model->isDownloading, downloading);
        ModelTestAccess::set(t.model->currentDownloadFileName, downloadName);
        QCOMPARE(t.model->isDownloadInProgress(row), shown);
    }
};

// An application object without a GUI is enough: timers and network need its event loop, and the
// save dialog is replaced by the test panel.
QTEST_GUILESS_MAIN(DownloadsTest)
#include "test_downloads.moc"
