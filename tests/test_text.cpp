#include "model/Text.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString fromCodePoints(std::initializer_list<char32_t> codePoints) {
    return QString::fromUcs4(std::data(codePoints), qsizetype(codePoints.size()));
}

// Qt's default locale, switched for one test and restored even when the test fails.
class DefaultLocaleScope {
public:
    explicit DefaultLocaleScope(const QLocale& locale) : previous_(QLocale()) {
        QLocale::setDefault(locale);
    }
    ~DefaultLocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

} // namespace

class TextTest : public QObject {
    Q_OBJECT

private slots:
    void trimmedRemovesUnicodeWhiteSpaceOnly_data();
    void trimmedRemovesUnicodeWhiteSpaceOnly();
    void compareScalarsOrdersComposedCodePoints_data();
    void compareScalarsOrdersComposedCodePoints();
    void compareScalarsAgreesWithComposedCodePoints();
    void precedesSortsAstralCharactersLast();
    void caseMappingIgnoresTheLocale_data();
    void caseMappingIgnoresTheLocale();
    void containsIgnoringCase_data();
    void containsIgnoringCase();
    void isNumeric_data();
    void isNumeric();
};

void TextTest::trimmedRemovesUnicodeWhiteSpaceOnly_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tabs, CR and LF") << u"\t\r\n name \r\n\t"_s << u"name"_s;
    QTest::newRow("vertical tab and form feed") << u"\v\fname\f\v"_s << u"name"_s;
    QTest::newRow("next line U+0085") << u"\u0085name\u0085"_s << u"name"_s;
    QTest::newRow("no-break space U+00A0") << u"\u00A0name\u00A0"_s << u"name"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028name\u2029"_s << u"name"_s;
    QTest::newRow("ideographic space U+3000") << u"\u3000name\u3000"_s << u"name"_s;
    QTest::newRow("ogham and narrow no-break spaces") << u"\u1680name\u202F"_s << u"name"_s;
    QTest::newRow("inner white space stays") << u"  a \u00A0 b  "_s << u"a \u00A0 b"_s;
    QTest::newRow("only white space") << u" \t\u2028\u3000 "_s << QString();
    QTest::newRow("zero-width space is not white space")
        << u"\u200Bname\u200B"_s << u"\u200Bname\u200B"_s;
    QTest::newRow("byte order mark is not white space") << u"\uFEFFname"_s << u"\uFEFFname"_s;
}

void TextTest::trimmedRemovesUnicodeWhiteSpaceOnly() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::trimmed(input), expected);
}

void TextTest::compareScalarsOrdersComposedCodePoints_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expectedSign");

    QTest::newRow("equal") << u"Movie.mp4"_s << u"Movie.mp4"_s << 0;
    QTest::newRow("shorter prefix first") << u"Movie"_s << u"Movie 2"_s << -1;
    QTest::newRow("upper case before lower case, no locale") << u"Zebra"_s << u"apple"_s << -1;
    QTest::newRow("accented letter after every ASCII letter")
        << u"\u00E9t\u00E9"_s << u"zoo"_s << 1;
    QTest::newRow("decomposed equals composed") << u"Cafe\u0301"_s << u"Caf\u00E9"_s << 0;
    QTest::newRow("decomposed compares by its composed form")
        << u"Cafe\u0301 1"_s << u"Caf\u00E9 2"_s << -1;
    QTest::newRow("combining mark after the first difference") << u"Cafe\u0301"_s << u"Caff"_s << 1;
    QTest::newRow("texts differing only in a combining mark") << u"e\u0301"_s << u"e\u0300"_s << 1;
    QTest::newRow("bare letter before the same letter accented")
        << u"Cafe"_s << u"Cafe\u0301"_s << -1;
    QTest::newRow("decomposed against composed in mid-text")
        << u"Lo\u0308we 2"_s << u"L\u00F6we 10"_s << 1;
    QTest::newRow("astral after replacement character")
        << fromCodePoints({U'a', 0x1F600}) << fromCodePoints({U'a', 0xFFFD}) << 1;
    QTest::newRow("astral after BMP private use")
        << fromCodePoints({0x10000}) << fromCodePoints({0xE000}) << 1;
    QTest::newRow("astral characters among themselves")
        << fromCodePoints({0x1F600}) << fromCodePoints({0x1F3AC}) << 1;
    QTest::newRow("surrogate range against ordinary BMP")
        << fromCodePoints({0x10400}) << fromCodePoints({0xD7FF}) << 1;
}

void TextTest::compareScalarsOrdersComposedCodePoints() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expectedSign);

    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(text::compareScalars(a, b)), expectedSign);
    QCOMPARE(sign(text::compareScalars(b, a)), -expectedSign);
    QCOMPARE(text::precedes(a, b), expectedSign < 0);
}

// The comparison avoids composing whole texts; it must still agree with the plain
// definition on texts where composition, reordering and surrogates interact.
void TextTest::compareScalarsAgreesWithComposedCodePoints() {
    const QList<char32_t> alphabet{U'a',   U'e',   U'o',   U'<',   0x0301,  0x0308,
                                   0x0327, 0x0338, 0x00E9, 0x00F6, 0x1100,  0x1161,
                                   0x11A8, 0xAC00, 0xE000, 0xFFFD, 0x1F600, 0x1D15E};
    QRandomGenerator random(20240601);
    const auto randomText = [&] {
        QList<char32_t> codePoints(random.bounded(6));
        for (char32_t& codePoint : codePoints)
            codePoint = alphabet[random.bounded(int(alphabet.size()))];
        return QString::fromUcs4(codePoints.constData(), codePoints.size());
    };
    const auto reference = [](const QString& a, const QString& b) {
        const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())   ? -1
               : std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1
                                                                                      : 0;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString shared = randomText();
        const QString a = shared + randomText();
        const QString b = shared + randomText();
        const int sign = (text::compareScalars(a, b) > 0) - (text::compareScalars(a, b) < 0);
        if (sign != reference(a, b))
            QFAIL(qPrintable(u"%1 against %2"_s.arg(QString::fromLatin1(a.toUtf8().toHex()),
                                                    QString::fromLatin1(b.toUtf8().toHex()))));
    }
}

void TextTest::precedesSortsAstralCharactersLast() {
    // UTF-16 order would put U+1F600 (stored as D83D DE00) before U+E000 and U+FFFD.
    QStringList names{fromCodePoints({0x1F600}),
                      u"\uFFFD"_s,
                      u"\uE000"_s,
                      u"b"_s,
                      u"B"_s,
                      u"\u00C5"_s,
                      u"A\u030A 2"_s};
    std::stable_sort(names.begin(), names.end(), text::precedes);

    const QStringList expected{u"B"_s,
                               u"b"_s,
                               u"\u00C5"_s,
                               u"A\u030A 2"_s,
                               u"\uE000"_s,
                               u"\uFFFD"_s,
                               fromCodePoints({0x1F600})};
    QCOMPARE(names, expected);
}

void TextTest::caseMappingIgnoresTheLocale_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");

    QTest::newRow("ASCII") << u"Video"_s << u"video"_s << u"VIDEO"_s;
    QTest::newRow("dotted and dotless i stay Unicode's") << u"i\u0131"_s << u"i\u0131"_s << u"II"_s;
    QTest::newRow("capital dotted I") << u"\u0130"_s << u"i\u0307"_s << u"\u0130"_s;
    QTest::newRow("sharp s upper-cases to SS")
        << u"stra\u00DFe"_s << u"stra\u00DFe"_s << u"STRASSE"_s;
    QTest::newRow("Cyrillic") << u"\u0424\u0438\u043B\u044C\u043C"_s
                              << u"\u0444\u0438\u043B\u044C\u043C"_s
                              << u"\u0424\u0418\u041B\u042C\u041C"_s;
    QTest::newRow("astral Deseret letters")
        << fromCodePoints({0x10400}) << fromCodePoints({0x10428}) << fromCodePoints({0x10400});
}

void TextTest::caseMappingIgnoresTheLocale() {
    QFETCH(QString, input);
    QFETCH(QString, lower);
    QFETCH(QString, upper);

    // A Turkish locale maps i to İ and I to ı; the application must not.
    const DefaultLocaleScope turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    QCOMPARE(text::lowercased(input), lower);
    QCOMPARE(text::uppercased(input), upper);
}

void TextTest::containsIgnoringCase_data() {
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("expected");

    QTest::newRow("language in label") << u"English"_s << u"en"_s << true;
    QTest::newRow("upper-case needle") << u"Pairing required"_s << u"PAIR"_s << true;
    QTest::newRow("upper-case haystack") << u"INVALID TOKEN"_s << u"token"_s << true;
    QTest::newRow("absent") << u"Deutsch"_s << u"fr"_s << false;
    QTest::newRow("needle longer than haystack") << u"en"_s << u"English"_s << false;
    QTest::newRow("decomposed haystack, composed needle")
        << u"Franc\u0327ais"_s << u"\u00C7"_s << true;
    QTest::newRow("non-ASCII letters fold")
        << u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"_s << u"\u0440\u0443\u0441"_s << true;
}

void TextTest::containsIgnoringCase() {
    QFETCH(QString, haystack);
    QFETCH(QString, needle);
    QFETCH(bool, expected);
    QCOMPARE(text::containsIgnoringCase(haystack, needle), expected);
}

void TextTest::isNumeric_data() {
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<bool>("expected");

    QTest::newRow("ASCII 0") << uint(U'0') << true;
    QTest::newRow("ASCII 9") << uint(U'9') << true;
    QTest::newRow("Arabic-Indic three") << uint(0x0663) << true;
    QTest::newRow("full-width three") << uint(0xFF13) << true;
    QTest::newRow("astral mathematical bold two") << uint(0x1D7D0) << true;
    QTest::newRow("letter") << uint(U'a') << false;
    QTest::newRow("vulgar fraction one half") << uint(0x00BD) << true;
    QTest::newRow("superscript two") << uint(0x00B2) << true;
    QTest::newRow("roman numeral twelve") << uint(0x216B) << true;
    QTest::newRow("lone high surrogate") << uint(0xD835) << false;
}

void TextTest::isNumeric() {
    QFETCH(uint, codePoint);
    QFETCH(bool, expected);
    QCOMPARE(text::isNumeric(char32_t(codePoint)), expected);
}

QTEST_GUILESS_MAIN(TextTest)
#include "test_text.moc"
