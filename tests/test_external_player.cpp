#include "platform/DesktopApplications.h"
#include "support/TestModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where a case puts a desktop entry: the user's data directory or one of two system ones.
struct EntryFile {
    QString directory; // "home", "system1" or "system2"
    QString name;
    QString text;
};
using EntryFiles = QList<EntryFile>;

QString validEntry() {
    return u"[Desktop Entry]\nType=Application\nName=VLC\nExec=vlc %U\n"_s;
}

void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

Q_DECLARE_METATYPE(EntryFile)

// Every case runs in its own data, runtime and program directories, so that the entries and the
// programs of the machine running the tests never matter.
class ExternalPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }

    void init() {
        root_.emplace();
        QVERIFY(root_->isValid());
        for (const QString& directory : {u"home"_s, u"system1"_s, u"system2"_s, u"bin"_s})
            QVERIFY(QDir().mkpath(dir(directory)));
        qputenv("XDG_DATA_HOME", dir(u"home"_s).toUtf8());
        qputenv("XDG_DATA_DIRS", (dir(u"system1"_s) + u':' + dir(u"system2"_s)).toUtf8());
        qputenv("PATH", dir(u"bin"_s).toUtf8());
    }

    void findsVlc_data() {
        QTest::addColumn<EntryFiles>("entries");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("expected"); // a file below the root, or empty for none

        const QString hidden = u"[Desktop Entry]\nExec=vlc %U\nHidden=true\n"_s;
        QTest::newRow("user entry") << EntryFiles{{u"home"_s, u"vlc.desktop"_s, validEntry()}}
                                    << true << u"home/applications/vlc.desktop"_s;
        QTest::newRow("Flatpak entry in a later system directory")
            << EntryFiles{{u"system2"_s, u"org.videolan.VLC.desktop"_s, validEntry()}} << true
            << u"system2/applications/org.videolan.VLC.desktop"_s;
        QTest::newRow("user's hidden entry hides the system one")
            << EntryFiles{{u"home"_s, u"vlc.desktop"_s, hidden},
                          {u"system1"_s, u"vlc.desktop"_s, validEntry()}}
            << true << u"bin/vlc"_s;
        QTest::newRow("hidden entry, other name still found")
            << EntryFiles{{u"home"_s, u"vlc.desktop"_s, hidden},
                          {u"system1"_s, u"org.videolan.VLC.desktop"_s, validEntry()}}
            << false << u"system1/applications/org.videolan.VLC.desktop"_s;
        QTest::newRow("Hidden of an action is not the entry's")
            << EntryFiles{{u"system1"_s, u"vlc.desktop"_s,
                           validEntry() + u"[Desktop Action x]\nHidden=true\n"_s}}
            << false << u"system1/applications/vlc.desktop"_s;
        QTest::newRow("TryExec missing")
            << EntryFiles{{u"system1"_s, u"vlc.desktop"_s,
                           validEntry() + u"TryExec=/nonexistent/vlc\n"_s}}
            << false << QString();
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
        const std::optional<QUrl> found = t.model->vlcApplicationURL();
        if (expected.isEmpty()) {
            QCOMPARE(found, std::nullopt);
        } else {
            QVERIFY(found);
            QCOMPARE(*found, QUrl::fromLocalFile(dir(expected)));
        }
    }

    // Installing VLC while the application runs needs no restart.
    void looksAfreshOnEveryCall() {
        TestModel t;
        QCOMPARE(t.model->vlcApplicationURL(), std::nullopt);
        installExecutable(dir(u"bin"_s) + u"/vlc"_s);
        QCOMPARE(t.model->vlcApplicationURL(), QUrl::fromLocalFile(dir(u"bin/vlc"_s)));
    }

private:
    QString dir(const QString& relative) const { return root_->filePath(relative); }

    static void installExecutable(const QString& path) {
        writeFile(path, u"#!/bin/sh\nexit 0\n"_s);
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    std::optional<QTemporaryDir> root_;
};

QTEST_GUILESS_MAIN(ExternalPlayerTest)
#include "test_external_player.moc"
