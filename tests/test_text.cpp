/*
 * Checks the text functions of model/Text.h: trimming, ordering by code point, case mapping,
 * case-insensitive search, two code point tests and the reduction of a message to one short line.
 * Qt Test calls a slot ending in _data first to fill a table, then runs the slot of the same name
 * once for each row, where QFETCH reads the columns by name and type. Ordering is checked by
 * chosen rows, by pseudo-random texts against a simple reference, and by sorting a list. The tests
 * share no state, so they can run in any order or alone.
 */
#include "model/Text.h"
#include "support/DefaultLocaleScope.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Takes code points as numbers, so that a row can hold characters above U+FFFF. fromUcs4 stores
// such a character as a surrogate pair: 0x10400 becomes the two units D801 DC00.
QString fromCodePoints(std::initializer_list<char32_t> codePoints) {
    return QString::fromUcs4(std::data(codePoints), qsizetype(codePoints.size()));
}

} // namespace

// Qt Test finds its tests through the meta-object, so each has to be a private slot. A slot ending
// in _data does not count as a test itself, and its name must match its partner's exactly or the
// partner runs without rows.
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
    void isControlOrFormat_data();
    void isControlOrFormat();
    void messageLineKeepsOneCleanShortLine_data();
    void messageLineKeepsOneCleanShortLine();
};

void TextTest::trimmedRemovesUnicodeWhiteSpaceOnly_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tabs, CR and LF") << u"\t\r\n name \r\n\t"_s << u"name"_s;
    QTest::newRow("vertical tab and form feed") << u"\v\fname\f\v"_s << u"name"_s;
    // U+0085 is a control character by category but white space by property, so a check for space
    // separators alone would miss it.
    QTest::newRow("next line U+0085") << u"\u0085name\u0085"_s << u"name"_s;
    QTest::newRow("no-break space U+00A0") << u"\u00A0name\u00A0"_s << u"name"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028name\u2029"_s << u"name"_s;
    QTest::newRow("ideographic space U+3000") << u"\u3000name\u3000"_s << u"name"_s;
    QTest::newRow("ogham and narrow no-break spaces") << u"\u1680name\u202F"_s << u"name"_s;
    // Only the ends are cut. QString::simplified would also shrink the inner run of three blanks
    // to one space, which must not happen here.
    QTest::newRow("inner white space stays") << u"  a \u00A0 b  "_s << u"a \u00A0 b"_s;
    // QCOMPARE treats a null and an empty QString as equal, so the row accepts either.
    QTest::newRow("only white space") << u" \t\u2028\u3000 "_s << QString();
    // U+200B has no width, yet Unicode classes it as a format character and not as white space.
    // The trimming therefore keeps it, while messageLine further down removes it.
    QTest::newRow("zero-width space is not white space")
        << u"\u200Bname\u200B"_s << u"\u200Bname\u200B"_s;
    QTest::newRow("byte order mark is not white space") << u"\uFEFFname"_s << u"\uFEFFname"_s;
}

void TextTest::trimmedRemovesUnicodeWhiteSpaceOnly() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::trimmed(input), expected);
}

// Each pair is listed once, since the test also compares it the other way round and expects the
// opposite sign.
void TextTest::compareScalarsOrdersComposedCodePoints_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expectedSign");

    QTest::newRow("equal") << u"Movie.mp4"_s << u"Movie.mp4"_s << 0;
    QTest::newRow("shorter prefix first") << u"Movie"_s << u"Movie 2"_s << -1;
    // Z is U+005A and a is U+0061, so the capital comes first; a dictionary order would put
    // "apple" first.
    QTest::newRow("upper case before lower case, no locale") << u"Zebra"_s << u"apple"_s << -1;
    QTest::newRow("accented letter after every ASCII letter")
        << u"\u00E9t\u00E9"_s << u"zoo"_s << 1;
    QTest::newRow("decomposed equals composed") << u"Cafe\u0301"_s << u"Caf\u00E9"_s << 0;
    QTest::newRow("decomposed compares by its composed form")
        << u"Cafe\u0301 1"_s << u"Caf\u00E9 2"_s << -1;
    // Compared as stored, e (U+0065) against f (U+0066) would give -1. The mark that follows turns
    // the e into U+00E9, which is above f, so the comparison has to look past the first
    // difference.
    QTest::newRow("combining mark after the first difference") << u"Cafe\u0301"_s << u"Caff"_s << 1;
    // The letters are equal and only the marks differ: U+00E9 against U+00E8 once composed.
    QTest::newRow("texts differing only in a combining mark") << u"e\u0301"_s << u"e\u0300"_s << 1;
    QTest::newRow("bare letter before the same letter accented")
        << u"Cafe"_s << u"Cafe\u0301"_s << -1;
    // The composed texts are equal up to the digits, where 2 is above 1. Numbers are not compared
    // by value, so 2 comes after 10.
    QTest::newRow("decomposed against composed in mid-text")
        << u"Lo\u0308we 2"_s << u"L\u00F6we 10"_s << 1;
    // U+1F600 is stored as D83D DE00, and D83D is below FFFD. Comparing UTF-16 units would give
    // the opposite sign.
    QTest::newRow("astral after replacement character")
        << fromCodePoints({U'a', 0x1F600}) << fromCodePoints({U'a', 0xFFFD}) << 1;
    // The lowest astral character, stored as D800 DC00, against the first code point after the
    // surrogates.
    QTest::newRow("astral after BMP private use")
        << fromCodePoints({0x10000}) << fromCodePoints({0xE000}) << 1;
    QTest::newRow("astral characters among themselves")
        << fromCodePoints({0x1F600}) << fromCodePoints({0x1F3AC}) << 1;
    // U+D7FF lies just below the surrogates, so unit order (D801 against D7FF) is already right
    // here and must not be turned round.
    QTest::newRow("surrogate range against ordinary BMP")
        << fromCodePoints({0x10400}) << fromCodePoints({0xD7FF}) << 1;
}

// Only the sign of compareScalars is checked, so it may return any positive or negative number.
// precedes has to be false for equal texts, because the standard sorting algorithms require a
// strict order.
void TextTest::compareScalarsOrdersComposedCodePoints() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expectedSign);

    // Reduces the result to -1, 0 or 1: for 7 it is 1 - 0, for -3 it is 0 - 1.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(text::compareScalars(a, b)), expectedSign);
    QCOMPARE(sign(text::compareScalars(b, a)), -expectedSign);
    QCOMPARE(text::precedes(a, b), expectedSign < 0);
}

// The comparison avoids composing whole texts; it must still agree with the plain
// definition on texts where composition, reordering and surrogates interact.
void TextTest::compareScalarsAgreesWithComposedCodePoints() {
    // Chosen so that neighbours interact under NFC. e with U+0301 gives U+00E9, < with U+0338
    // gives U+226E, and U+1100 with U+1161 gives U+AC00, which takes up U+11A8 as well. U+0327 and
    // U+0338 have other combining classes than U+0301, so marks get reordered. U+1D15E goes the
    // other way: NFC splits it in two.
    const QList<char32_t> alphabet{U'a',   U'e',   U'o',   U'<',   0x0301,  0x0308,
                                   0x0327, 0x0338, 0x00E9, 0x00F6, 0x1100,  0x1161,
                                   0x11A8, 0xAC00, 0xE000, 0xFFFD, 0x1F600, 0x1D15E};
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    const auto randomText = [&] {
        // Between 0 and 5 code points, so empty texts occur too.
        QList<char32_t> codePoints(random.bounded(6));
        for (char32_t& codePoint : codePoints)
            codePoint = alphabet[random.bounded(int(alphabet.size()))];
        return QString::fromUcs4(codePoints.constData(), codePoints.size());
    };
    // Composes both texts whole and compares their code points. lexicographical_compare only
    // answers "less", so it is asked in both directions, and neither being less means equal.
    const auto reference = [](const QString& a, const QString& b) {
        const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())   ? -1
               : std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1
                                                                                      : 0;
    };
    for (int round = 0; round < 20000; ++round) {
        // Without a common start most pairs would differ at once. With one, a tail that begins
        // with a mark may also compose with the last shared letter, across the point where the
        // texts part.
        const QString shared = randomText();
        const QString a = shared + randomText();
        const QString b = shared + randomText();
        const int sign = (text::compareScalars(a, b) > 0) - (text::compareScalars(a, b) < 0);
        // The texts are reported as UTF-8 in hex, since lone marks and private use characters
        // can't be read in a log. QFAIL leaves the test at the first mismatch.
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

    // A with U+030A composes to U+00C5, so that name sorts after b and beside the composed one, as
    // the longer of the two. Compared as stored it would begin with U+0041 and come first.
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
    // One code point becomes two, so the result can be longer than the input.
    QTest::newRow("capital dotted I") << u"\u0130"_s << u"i\u0307"_s << u"\u0130"_s;
    QTest::newRow("sharp s upper-cases to SS")
        << u"stra\u00DFe"_s << u"stra\u00DFe"_s << u"STRASSE"_s;
    QTest::newRow("Cyrillic") << u"\u0424\u0438\u043B\u044C\u043C"_s
                              << u"\u0444\u0438\u043B\u044C\u043C"_s
                              << u"\u0424\u0418\u041B\u042C\u041C"_s;
    // These letters are surrogate pairs, so mapping one UTF-16 unit at a time would leave them
    // unchanged.
    QTest::newRow("astral Deseret letters")
        << fromCodePoints({0x10400}) << fromCodePoints({0x10428}) << fromCodePoints({0x10400});
}

// Runs each row under a Turkish default locale. A mapping that followed it would already fail on
// the ASCII row, where the i of "Video" would gain a dot as a capital.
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
    // Needs both steps: c with U+0327 has to compose to U+00E7, and U+00C7 has to fold to the same
    // letter.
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
    // Fractions, superscripts and Roman numerals count too, so the test is wider than one for
    // decimal digits.
    QTest::newRow("vulgar fraction one half") << uint(0x00BD) << true;
    QTest::newRow("superscript two") << uint(0x00B2) << true;
    QTest::newRow("roman numeral twelve") << uint(0x216B) << true;
    // U+D835 is the first half of the pair that stores U+1D7D0 above. On its own it is no number.
    QTest::newRow("lone high surrogate") << uint(0xD835) << false;
}

void TextTest::isNumeric() {
    QFETCH(uint, codePoint);
    QFETCH(bool, expected);
    QCOMPARE(text::isNumeric(char32_t(codePoint)), expected);
}

void TextTest::isControlOrFormat_data() {
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<bool>("expected");

    QTest::newRow("NUL") << uint(0x0000) << true;
    QTest::newRow("line feed") << uint(0x000A) << true;
    QTest::newRow("escape") << uint(0x001B) << true;
    QTest::newRow("delete") << uint(0x007F) << true;
    // U+0085 counts as a control character here although trimmed treats it as white space.
    // messageLine relies on neither alone: it ends the line there.
    QTest::newRow("next line U+0085") << uint(0x0085) << true;
    QTest::newRow("C1 control sequence introducer") << uint(0x009B) << true;
    QTest::newRow("soft hyphen") << uint(0x00AD) << true;
    QTest::newRow("Arabic letter mark") << uint(0x061C) << true;
    QTest::newRow("zero-width space") << uint(0x200B) << true;
    QTest::newRow("zero-width joiner") << uint(0x200D) << true;
    QTest::newRow("right-to-left mark") << uint(0x200F) << true;
    QTest::newRow("right-to-left override") << uint(0x202E) << true;
    QTest::newRow("first strong isolate") << uint(0x2068) << true;
    QTest::newRow("byte order mark") << uint(0xFEFF) << true;
    // Above U+FFFF, so the whole code point has to be looked up, not a 16-bit part of it.
    QTest::newRow("astral tag letter") << uint(0xE0041) << true;
    QTest::newRow("letter") << uint(U'a') << false;
    QTest::newRow("space") << uint(U' ') << false;
    QTest::newRow("no-break space") << uint(0x00A0) << false;
    // U+2028 has a separator category of its own, neither control nor format.
    QTest::newRow("line separator") << uint(0x2028) << false;
    QTest::newRow("combining acute accent") << uint(0x0301) << false;
    QTest::newRow("Hebrew letter") << uint(0x05D0) << false;
    QTest::newRow("replacement character") << uint(0xFFFD) << false;
    QTest::newRow("emoji") << uint(0x1F600) << false;
}

void TextTest::isControlOrFormat() {
    QFETCH(uint, codePoint);
    QFETCH(bool, expected);
    QCOMPARE(text::isControlOrFormat(char32_t(codePoint)), expected);
}

// The rows fix how the steps combine: choosing the line, removing characters, trimming, then
// cutting to the limit.
void TextTest::messageLineKeepsOneCleanShortLine_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Rows are built from the constant, so they still hold if the limit changes.
    const qsizetype limit = text::kMessageLineLength;
    const QString emoji = fromCodePoints({0x1F3AC});
    const QString ellipsis = u"\u2026"_s;

    QTest::newRow("plain") << u"Disk busy"_s << u"Disk busy"_s;
    QTest::newRow("trimmed") << u" \t Disk busy \u3000"_s << u"Disk busy"_s;
    QTest::newRow("first line, LF") << u"Disk busy\nat store.c:9"_s << u"Disk busy"_s;
    QTest::newRow("first line, CR LF") << u"Disk busy\r\nat store.c:9"_s << u"Disk busy"_s;
    // Blank lines at the start are passed over, and the first line with text is the one kept.
    QTest::newRow("first line after blank lines")
        << u"\r\n\n  Disk busy \nmore"_s << u"Disk busy"_s;
    QTest::newRow("next line ends the line") << u"a\u0085b"_s << u"a"_s;
    QTest::newRow("line separator ends the line") << u"a\u2028b"_s << u"a"_s;
    QTest::newRow("paragraph separator ends the line") << u"a\u2029b"_s << u"a"_s;
    QTest::newRow("vertical tab and form feed end the line") << u"a\vb\fc"_s << u"a"_s;
    // The _s literal carries its length, so the NUL doesn't end it. Only the escape character
    // itself goes; the "[31m" after it is ordinary text and stays.
    QTest::newRow("NUL, bell and escape go")
        << u"Pair\u0000ing\u0007 \u001b[31mneeded"_s << u"Pairing [31mneeded"_s;
    QTest::newRow("C1 controls go") << u"a\u009B2Jb\u0080"_s << u"a2Jb"_s;
    QTest::newRow("direction overrides go") << u"abc\u202Edef\u202C"_s << u"abcdef"_s;
    QTest::newRow("isolates and marks go") << u"\u2066x\u2069\u200Fy\u200E"_s << u"xy"_s;
    QTest::newRow("zero-width characters and byte order mark go")
        << u"\uFEFF\u200Bna\u200Dme"_s << u"name"_s;
    QTest::newRow("astral tag characters go")
        << fromCodePoints({U'a', 0xE0001, 0xE0041, U'b'}) << u"ab"_s;
    // The ends have to be trimmed after the removal. Before it, U+202E and U+200B stand outside
    // the blanks and would shield them.
    QTest::newRow("blanks bared by removed characters are trimmed")
        << u"\u202E  Disk busy \u200B"_s << u"Disk busy"_s;
    QTest::newRow("inner blanks stay") << u"a \u00A0 b"_s << u"a \u00A0 b"_s;
    QTest::newRow("right-to-left text stays")
        << u"\u05E9\u05D2\u05D9\u05D0\u05D4 disk"_s << u"\u05E9\u05D2\u05D9\u05D0\u05D4 disk"_s;
    QTest::newRow("combining marks stay") << u"Cafe\u0301"_s << u"Cafe\u0301"_s;
    QTest::newRow("only control and format characters") << u"\u0000\u202E\u0007"_s << QString();
    QTest::newRow("only blank lines") << u"\n \r\n\t"_s << QString();
    QTest::newRow("empty") << QString() << QString();

    QTest::newRow("at the limit, whole") << QString(limit, u'a') << QString(limit, u'a');
    // The ellipsis counts towards the limit: limit - 1 letters and the ellipsis make exactly limit
    // characters.
    QTest::newRow("one past the limit, cut with an ellipsis")
        << QString(limit + 1, u'a') << QString(limit - 1, u'a') + ellipsis;
    QTest::newRow("removed characters do not count")
        << QString(limit, u'a') + u"\u200B\u202E"_s << QString(limit, u'a');
    // Blanks after the last letter are no lost text, so no ellipsis appears. In the next row a b
    // follows them, and the same blanks lead to a cut.
    QTest::newRow("blanks past the limit do not cut")
        << QString(limit, u'a') + u"   \u200B"_s << QString(limit, u'a');
    QTest::newRow("blanks then text past the limit cut")
        << QString(limit, u'a') + u"   b"_s << QString(limit - 1, u'a') + ellipsis;
    // Cutting after limit - 1 characters would leave the blank at the end. It is dropped as well,
    // so the result is one character shorter than the limit.
    QTest::newRow("no blank before the ellipsis")
        << QString(limit - 2, u'a') + u" bcd"_s << QString(limit - 2, u'a') + ellipsis;
    // The limit counts code points. Each emoji takes two UTF-16 units, so counting units would cut
    // at half the number and could split a pair.
    QTest::newRow("astral characters count once, never split")
        << emoji.repeated(limit + 1) << emoji.repeated(limit - 1) + ellipsis;
    QTest::newRow("astral characters at the limit, whole")
        << emoji.repeated(limit) << emoji.repeated(limit);
    // 8 << 20 is 8,388,608 characters, of which only the first limit - 1 reach the result.
    QTest::newRow("megabytes on one line")
        << QString(8 << 20, u'x') << QString(limit - 1, u'x') + ellipsis;
}

void TextTest::messageLineKeepsOneCleanShortLine() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::messageLine(input), expected);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TextTest)
#include "test_text.moc"
