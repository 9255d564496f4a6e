#include "model/Text.h"

#include <QChar>
#include <algorithm>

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

} // namespace

// QChar::isSpace is exactly Unicode White_Space: the Z categories, tab to CR, U+0085.
QString trimmed(const QString& value) {
    return value.trimmed();
}

QString lowercased(const QString& value) {
    return value.toLower();
}

QString uppercased(const QString& value) {
    return value.toUpper();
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

} // namespace text
