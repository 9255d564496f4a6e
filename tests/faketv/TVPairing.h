#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Who may control the TV: the 3-digit code it shows, the token it granted each desktop, and the
// brake on guessing the code. Times are milliseconds since 1970, given by the caller, so that a
// test can move them.
class TVPairing {
public:
    static constexpr int wrongCodesBeforeCooldown = 3;
    static constexpr qint64 wrongCodeWindowMs = 60'000;
    static constexpr qint64 cooldownMs = 30'000;

    enum class Verdict { Granted, WrongCode, TooManyAttempts };
    struct CodeCheck {
        Verdict verdict = Verdict::WrongCode;
        QByteArray token;       // when granted
        qint64 retryAfterSec{}; // when refused for too many attempts
    };

    // The code shows for `codeValiditySec` at a time from `nowMs` on, and stays the same when a
    // new period begins.
    TVPairing(QString code, qint64 tokenLifetimeSec, qint64 codeValiditySec, qint64 nowMs);

    static QString randomCode();

    const QString& code() const { return code_; }
    qint64 tokenLifetimeSec() const { return tokenLifetimeSec_; }

    // A right code grants the client a new token in place of any earlier one. Too many wrong
    // codes refuse every code, the right one too, until the cooldown has passed.
    CodeCheck checkCode(const QString& clientId, const QString& code, qint64 nowMs);
    void forget(const QString& clientId);

    // Whole seconds, rounded up, until the client's token runs out; none unless `token` is the
    // client's token and still valid.
    std::optional<qint64> tokenSecondsLeft(const QString& clientId, const QByteArray& token,
                                           qint64 nowMs) const;
    bool isAuthorized(const QString& clientId, const QByteArray& token, qint64 nowMs) const {
        return tokenSecondsLeft(clientId, token, nowMs).has_value();
    }
    // Whole seconds, rounded up, until the shown code's period ends; at least 1.
    qint64 codeSecondsLeft(qint64 nowMs) const;

private:
    struct Token {
        QByteArray value;
        qint64 expiresAtMs = 0;
    };

    void countWrongCode(qint64 nowMs);

    const QString code_;
    const qint64 tokenLifetimeSec_;
    const qint64 codeValidityMs_;
    const qint64 codeShownSinceMs_;
    QHash<QString, Token> tokens_;
    QList<qint64> wrongCodeTimesMs_;
    qint64 cooldownEndsMs_ = 0;
};
