/*
 * Checks the address that externalLinks::playStoreSearch builds for a search text: each data row
 * pairs a query with the whole URL expected for it, and the test compares the two in encoded form.
 */
#include "views/ExternalLinks.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ExternalLinksTest : public QObject {
    Q_OBJECT

private slots:
    void playStoreSearchEncodesTheQueryInFull_data();
    void playStoreSearchEncodesTheQueryInFull();
};

void ExternalLinksTest::playStoreSearchEncodesTheQueryInFull_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString search = u"https://play.google.com/store/search?q="_s;
    QTest::newRow("the TV app") << externalLinks::tvAppName() << search + u"Yoxa&c=apps"_s;
    QTest::newRow("blank, ampersand and equals sign")
        << u"TV & more=1"_s << search + u"TV%20%26%20more%3D1&c=apps"_s;
    // The percent sign is encoded too, so a typed %20 becomes %2520 and reaches the store as those
    // three characters, not as a blank.
    QTest::newRow("plus, percent and hash") << u"a+b%20#c"_s << search + u"a%2Bb%2520%23c&c=apps"_s;
    QTest::newRow("non-ASCII as UTF-8") << u"télé"_s << search + u"t%C3%A9l%C3%A9&c=apps"_s;
}

// The store reads "+" as a blank and stops the query at "&" or "#": only full encoding sends the
// name as it is written.
void ExternalLinksTest::playStoreSearchEncodesTheQueryInFull() {
    QFETCH(QString, query);
    QFETCH(QString, expected);

    const QUrl url = externalLinks::playStoreSearch(query);

    QVERIFY(url.isValid());
    // By default toString() decodes escapes such as %20, which would hide the encoding under test.
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
}

QTEST_GUILESS_MAIN(ExternalLinksTest)
#include "test_external_links.moc"
