#include "model/Text.h"

#include <QChar>
#include <algorithm>
#include <string>
#include <utility>

namespace text {
namespace {

// Comparing UTF-16 units orders U+E000..U+FFFF after the surrogates that encode
// U+10000 and above. Moving the surrogates to the top of the unit range restores
// code point order without decoding.
int codePointOrderKey(char16_t unit) {
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

int compareInCodePointOrder(QStringView a, QStringView b) {
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (inA == a.end())
        return inB == b.end() ? 0 : -1;
    if (inB == b.end())
        return 1;
    return codePointOrderKey(inA->unicode()) < codePointOrderKey(inB->unicode()) ? -1 : 1;
}

// Already-composed text (all ASCII and nearly all real names) passes Qt's quick
// check and comes back shared, without a copy.
QString composed(const QString& value) {
    return value.normalized(QString::NormalizationForm_C);
}

bool isAsciiOrEnd(QStringView value, qsizetype index) {
    return index == value.size() || value[index].unicode() < 0x80;
}

// An ASCII character never composes with what precedes it, so composing the text
// before it and the text from it separately gives the composed whole. The texts
// agree before their first difference, so only the tails from the last such split
// point need composing: sorting then copies little even when names are decomposed.
qsizetype lastSplitBeforeDifference(QStringView a, QStringView b) {
    qsizetype split = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    while (split > 0 && !(isAsciiOrEnd(a, split) && isAsciiOrEnd(b, split)))
        --split;
    return split;
}

QString composedTail(const QString& value, qsizetype from) {
    return composed(QString::fromRawData(value.constData() + from, value.size() - from));
}

bool isAscii(QChar c) {
    return c.unicode() < 0x80;
}

bool isAsciiText(const QString& value) {
    return std::all_of(value.begin(), value.end(), isAscii);
}

bool isAsciiUppercase(QChar c) {
    return c >= u'A' && c <= u'Z';
}

bool isAsciiLowercase(QChar c) {
    return c >= u'a' && c <= u'z';
}

QChar asciiLowercased(QChar c) {
    return isAsciiUppercase(c) ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

QChar asciiUppercased(QChar c) {
    return isAsciiLowercase(c) ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

// LF, VT, FF, CR, NEL and the line and paragraph separators.
bool isLineBreak(QChar c) {
    return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

QStringView firstLine(QStringView value) {
    return value.first(std::find_if(value.begin(), value.end(), isLineBreak) - value.begin());
}

// The code point at `index` and the UTF-16 units it takes; a lone surrogate
// stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView value, qsizetype index) {
    if (value[index].isHighSurrogate() && index + 1 < value.size() &&
        value[index + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(value[index], value[index + 1]), 2};
    return {value[index].unicode(), 1};
}

const QChar kEllipsis(u'\u2026');

} // namespace

// QChar::isSpace is exactly Unicode White_Space: the Z categories, tab to CR, U+0085.
QString trimmed(const QString& value) {
    return value.trimmed();
}

QString withoutControlAndFormatCharacters(const QString& value) {
    std::u32string codePoints = value.toStdU32String();
    std::erase_if(codePoints, isControlOrFormat);
    return QString::fromStdU32String(codePoints);
}

// Qt's QString::toLower costs about half a microsecond even for a short name,
// and the library lower-cases names by the thousand. Qt maps each character on
// its own (it applies no context rule such as the final sigma), by the simple
// mapping except for U+0130, whose full lower case is two characters, and no
// character changes plane; so mapping one character at a time into a text of
// the final length gives the same text. A text without a capital comes back
// shared, as Qt's does. A broken surrogate pair takes Qt's own road, which
// replaces some of them.
QString lowercased(const QString& value) {
    const auto firstChange = std::find_if(
        value.begin(), value.end(), [](QChar c) { return !isAscii(c) || isAsciiUppercase(c); });
    if (firstChange == value.end())
        return value;
    const qsizetype expansions = std::count(firstChange, value.end(), QChar(u'\u0130'));
    QString mapped(value.size() + expansions, Qt::Uninitialized);
    QChar* out = std::copy(value.begin(), firstChange, mapped.begin());
    for (auto in = firstChange; in != value.end(); ++in) {
        if (isAscii(*in)) {
            *out++ = asciiLowercased(*in);
        } else if (*in == u'\u0130') {
            *out++ = u'i';
            *out++ = u'\u0307';
        } else if (in->isHighSurrogate() && in + 1 != value.end() && in[1].isLowSurrogate()) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(in[0], in[1]));
            *out++ = QChar(QChar::highSurrogate(lower));
            *out++ = QChar(QChar::lowSurrogate(lower));
            ++in;
        } else if (in->isSurrogate()) {
            return value.toLower();
        } else {
            *out++ = in->toLower();
        }
    }
    return mapped;
}

// Upper case has many full mappings ("ß" to "SS"), so only ASCII takes the
// quick road.
QString uppercased(const QString& value) {
    if (!isAsciiText(value))
        return value.toUpper();
    if (std::none_of(value.begin(), value.end(), isAsciiLowercase))
        return value;
    QString mapped = value;
    std::transform(mapped.begin(), mapped.end(), mapped.begin(), asciiUppercased);
    return mapped;
}

bool containsIgnoringCase(const QString& haystack, const QString& needle) {
    return composed(haystack).contains(composed(needle), Qt::CaseInsensitive);
}

int compareScalars(const QString& a, const QString& b) {
    const qsizetype split = lastSplitBeforeDifference(a, b);
    return compareInCodePointOrder(composedTail(a, split), composedTail(b, split));
}

bool precedes(const QString& a, const QString& b) {
    return compareScalars(a, b) < 0;
}

bool isNumeric(char32_t codePoint) {
    return QChar::isNumber(codePoint);
}

bool isControlOrFormat(char32_t codePoint) {
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Works on a view, so that a body of megabytes on one line is scanned, never
// copied. Blanks that the removed characters leave at either end go too, and
// blanks past the length limit cut the text only when more text follows them.
QString messageLine(QStringView value) {
    const QStringView line = firstLine(value.trimmed());
    QString kept;
    qsizetype keptCodePoints = 0;
    qsizetype lastCodePointAt = 0;
    for (qsizetype index = 0; index < line.size();) {
        const auto [codePoint, units] = codePointAt(line, index);
        const QStringView character = line.sliced(index, units);
        index += units;
        const bool isBlank = QChar::isSpace(codePoint);
        if (isControlOrFormat(codePoint) || (isBlank && kept.isEmpty()))
            continue;
        if (keptCodePoints == kMessageLineLength) {
            if (isBlank)
                continue;
            kept.truncate(lastCodePointAt);
            return trimmed(kept) + kEllipsis;
        }
        lastCodePointAt = kept.size();
        kept += character;
        ++keptCodePoints;
    }
    return trimmed(kept);
}

} // namespace text
