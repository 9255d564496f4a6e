/*
 * Checks the shown code, hands out one token per client and slows down guessing. A code passes the
 * cooldown first, then the comparison; a wrong one is counted, a right one clears the count and
 * stores a token with its expiry. The count and the cooldown are shared by all clients, so one
 * client's wrong codes also hold up the others. Expiry is judged when a token is asked about; no
 * timer removes it.
 */
#include "TVPairing.h"

#include <QRandomGenerator>
#include <array>
#include <utility>

namespace {

qint64 secondsRoundedUp(qint64 milliseconds) {
    // 1 ms and 1000 ms both give 1, and 1001 ms gives 2, so time that is left never shows as 0.
    return (milliseconds + 999) / 1000;
}

// The remainder that stays in [0, divisor) also when the clock has gone back.
qint64 positiveRemainder(qint64 dividend, qint64 divisor) {
    // In C++ the remainder takes the sign of the dividend: for -1 and 30000 it is -1, which the
    // addition turns into 29999.
    return ((dividend % divisor) + divisor) % divisor;
}

// Four 32-bit words from the system's generator, written as 32 hex digits.
QByteArray newToken() {
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
}

} // namespace

// At least one second of validity keeps the divisor in codeSecondsLeft from being 0.
TVPairing::TVPairing(QString code, qint64 tokenLifetimeSec, qint64 codeValiditySec, qint64 nowMs)
    : code_(std::move(code)), tokenLifetimeSec_(tokenLifetimeSec),
      codeValidityMs_(qMax<qint64>(codeValiditySec, 1) * 1000), codeShownSinceMs_(nowMs) {}

QString TVPairing::randomCode() {
    // Draws from 0 to 999 and pads with zeros, so 7 becomes "007".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000), 3, 10, QChar('0'));
}

TVPairing::CodeCheck TVPairing::checkCode(const QString& clientId, const QString& code,
                                          qint64 nowMs) {
    // Codes sent during the cooldown are not compared or counted, so they do not prolong it.
    if (nowMs < cooldownEndsMs_)
        return {Verdict::TooManyAttempts, {}, secondsRoundedUp(cooldownEndsMs_ - nowMs)};
    if (code != code_) {
        countWrongCode(nowMs);
        return {Verdict::WrongCode, {}, 0};
    }
    wrongCodeTimesMs_.clear();
    const Token token{newToken(), nowMs + tokenLifetimeSec_ * 1000};
    tokens_.insert(clientId, token);
    return {Verdict::Granted, token.value, 0};
}

void TVPairing::forget(const QString& clientId) {
    tokens_.remove(clientId);
}

std::optional<qint64> TVPairing::tokenSecondsLeft(const QString& clientId, const QByteArray& token,
                                                  qint64 nowMs) const {
    const auto found = tokens_.constFind(clientId);
    // At the very millisecond of its expiry a token is no longer valid.
    if (found == tokens_.cend() || found->value != token || found->expiresAtMs <= nowMs)
        return std::nullopt;
    return secondsRoundedUp(found->expiresAtMs - nowMs);
}

qint64 TVPairing::codeSecondsLeft(qint64 nowMs) const {
    // With 30 s of validity and 65 s gone, the period is 5 s old and 25 s are left; at exactly 60
    // s a full 30 s are.
    const qint64 intoPeriod = positiveRemainder(nowMs - codeShownSinceMs_, codeValidityMs_);
    return secondsRoundedUp(codeValidityMs_ - intoPeriod);
}

// The cooldown starts with the wrong code that completes the count within the window, and
// the count starts afresh after it.
void TVPairing::countWrongCode(qint64 nowMs) {
    // Wrong codes at 0, 30 and 59 s start the cooldown. At 0, 30 and 60 s they do not, as the
    // first has just left the window.
    wrongCodeTimesMs_.removeIf(
        [nowMs](qint64 timeMs) { return timeMs <= nowMs - wrongCodeWindowMs; });
    wrongCodeTimesMs_.append(nowMs);
    if (wrongCodeTimesMs_.size() < wrongCodesBeforeCooldown)
        return;
    wrongCodeTimesMs_.clear();
    cooldownEndsMs_ = nowMs + cooldownMs;
}
