/*
 * Filters by code point rather than by UTF-16 unit, so a digit stored as a surrogate pair is kept
 * whole and counts as one.
 */
#include "views/PairingCode.h"

#include "model/Text.h"

#include <QList>

namespace {

constexpr qsizetype kPairingCodeLength = 3;

} // namespace

QString sanitizedPairingCode(const QString& typed) {
    QList<char32_t> kept;
    for (const uint codePoint : typed.toUcs4()) {
        if (kept.size() == kPairingCodeLength)
            break;
        if (text::isNumeric(char32_t(codePoint)))
            kept.append(char32_t(codePoint));
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}
