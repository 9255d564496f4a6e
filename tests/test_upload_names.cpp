/*
 * Checks the free functions that split, classify and compare upload names, by calling them
 * directly without a model or a TV. Apart from the fixed checks on supported extensions, the tests
 * are table-driven: a slot ending in _data fills rows, and the slot of the same name runs once for
 * each row. The column titles must equal the variable names given to QFETCH, or the fetch fails at
 * run time. No state is shared, so the slots can run in any order.
 */
#include "upload/UploadNames.h"

#include <QTest>

using namespace uploadnames;

class UploadNamesTest : public QObject {
    Q_OBJECT
private slots:
    void extensions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("withoutIt");
        QTest::newRow("capital extension") << "Movie.MKV"
                                           << "mkv"
                                           << "Movie";
        // Only the text after the last dot is the extension, so "tar" stays in the name.
        QTest::newRow("two dots") << "archive.tar.gz"
                                  << "gz"
                                  << "archive.tar";
        QTest::newRow("none") << "README"
                              << ""
                              << "README";
        // A dot before the last slash belongs to a directory; searching the whole string would
        // wrongly give "d/file" as the extension.
        QTest::newRow("dot in a directory only") << "dir.d/file"
                                                 << ""
                                                 << "dir.d/file";
        // The dot goes even though the extension is empty, so an empty extension does not mean the
        // name comes back unchanged.
        QTest::newRow("trailing dot") << "movie."
                                      << ""
                                      << "movie";
        QTest::newRow("path") << "/home/u/Film.mp4"
                              << "mp4"
                              << "/home/u/Film";
    }
    void extensions() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, withoutIt);
        // Qualified because the fetched variable of the same name hides the function here.
        QCOMPARE(uploadnames::extension(name), extension);
        QCOMPARE(withoutExtension(name), withoutIt);
    }

    void supportedSets() {
        QVERIFY(isVideoName(QStringLiteral("a.M2TS")));
        QVERIFY(isVideoName(QStringLiteral("a.wmv")));
        QVERIFY(!isVideoName(QStringLiteral("a.srt")));
        QVERIFY(isSubtitleName(QStringLiteral("a.TTML")));
        QVERIFY(!isSubtitleName(QStringLiteral("a.pdf")));
        // The exact sizes make this test fail when a format is added or dropped, so the counts
        // must change with the sets.
        QCOMPARE(supportedVideoExtensions().size(), 10);
        QCOMPARE(supportedSubtitleExtensions().size(), 8);
    }

    void nameParts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        // Outer blanks are trimmed, the letters are lower-cased and " (12)" is removed from the
        // end of the base, which leaves "movie" and "mkv".
        QTest::newRow("copy number and case") << " Movie (12).MKV "
                                              << "movie"
                                              << "mkv";
        QTest::newRow("two dots") << "archive.tar.gz"
                                  << "archive.tar"
                                  << "gz";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("blank") << " \n"
                               << ""
                               << "";
        QTest::newRow("only one copy number goes") << "a (1) (2).mp4"
                                                   << "a (1)"
                                                   << "mp4";
    }
    void nameParts() {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QString, extension);
        // Without the qualifier the name would find this slot, which takes no arguments.
        QCOMPARE(uploadnames::nameParts(name), std::make_pair(base, extension));
    }

    void namesMatch_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        QTest::newRow("copy number, case, blanks") << "Movie (2).MKV"
                                                   << " movie.mkv " << true;
        QTest::newRow("other extension") << "movie.mkv"
                                         << "movie.mp4" << false;
        QTest::newRow("not a number") << "Movie (a).mkv"
                                      << "Movie.mkv" << false;
        // The copy number counts only with a blank before it, so "Movie(1)" stays a different
        // name.
        QTest::newRow("blank required") << "Movie(1).mkv"
                                        << "Movie.mkv" << false;
        // Two empty names are equal as text but still do not match.
        QTest::newRow("two empty names") << ""
                                         << "" << false;
        QTest::newRow("one empty name") << "a.mkv"
                                        << " " << false;
        QTest::newRow("both copies") << "a (1).mkv"
                                     << "A (3).mkv" << true;
    }
    void namesMatch() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, match);
        QCOMPARE(uploadnames::namesMatch(a, b), match);
        // The swapped call checks that the answer does not depend on the order of the arguments.
        QCOMPARE(uploadnames::namesMatch(b, a), match);
    }

    void subtitleNames_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QUrl>("subtitle");
        QTest::addColumn<QString>("name");
        // The result joins the video's name without its extension to the subtitle's extension; the
        // subtitle's own base name "x" is lost.
        QTest::newRow("extension lower-cased")
            << "Show.S01E02.mkv" << QUrl::fromLocalFile("/tmp/x.VTT") << "Show.S01E02.vtt";
        QTest::newRow("no extension gives srt")
            << "Show.S01E02.mkv" << QUrl::fromLocalFile("/tmp/x") << "Show.S01E02.srt";
        QTest::newRow("video without extension")
            << "Clip" << QUrl::fromLocalFile("/tmp/a.b.ass") << "Clip.ass";
    }
    void subtitleNames() {
        QFETCH(QString, video);
        QFETCH(QUrl, subtitle);
        QFETCH(QString, name);
        QCOMPARE(subtitleName(video, subtitle), name);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(UploadNamesTest)
#include "test_upload_names.moc"
