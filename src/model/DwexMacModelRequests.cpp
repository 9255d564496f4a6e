// The request and reply routine that every request to a TV goes through.
#include "client/RequestError.h"
#include "client/ServerErrorPayload.h"
#include "model/DwexMacModel.h"
#include "model/Text.h"

#include <QStringDecoder>

namespace {

const QByteArray kClientIdHeader = "X-Yoxa-Client-Id";
const QByteArray kAuthTokenHeader = "X-Yoxa-Auth-Token";
const QByteArray kExpiresInHeader = "X-Yoxa-Auth-Expires-In";

// An optional sign and one or more ASCII digits, nothing else, within the
// signed 64-bit range. "3600s", "1e3" and "" are not lifetimes.
std::optional<qint64> parseLifetime(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    // A sign may lead but not stand alone: "-5" passes as -5, while "+" gives none.
    qsizetype digitsStart = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (digitsStart == text.size())
        return std::nullopt;
    for (qsizetype i = digitsStart; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // Digits alone can still overflow: 9223372036854775808 is one past the largest signed 64-bit
    // value, so the conversion fails and the result is none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. A body that is not text thus gives none, not a line of replacement
    // characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The TV's text goes into the status line: a body of megabytes, line breaks,
// terminal escapes or a right-to-left override must not.
std::optional<QString> shownText(const QString& text) {
    // Text with nothing left to show becomes none, which lets apiErrorMessage move on to its next
    // source.
    QString line = text::messageLine(text);
    return line.isEmpty() ? std::nullopt : std::optional<QString>(std::move(line));
}

std::optional<QString> serverErrorText(const QByteArray& body) {
    // A body that is not the expected JSON record is an ordinary case here: the exception is
    // swallowed and the caller tries the body as plain text.
    try {
        const auto payload = decodeJsonRecord<ServerErrorPayload>(body);
        if (payload.error)
            return shownText(*payload.error);
    } catch (const RequestError&) {
    }
    return std::nullopt;
}

QString statusOnlyMessage(int statusCode) {
    switch (statusCode) {
    case 401:
        return DwexMacModel::kPairingRequiredText;
    case 408:
    case 504:
        return QStringLiteral("Upload failed: transfer timed out before completion.");
    case 413:
        return QStringLiteral("Upload failed: file is too large for the current upload target.");
    case 429:
        return DwexMacModel::kTooManyAuthAttemptsText;
    case 507:
        return QStringLiteral("Upload failed: not enough free space on target storage.");
    default:
        return QStringLiteral("Upload failed (HTTP %1).").arg(statusCode);
    }
}

} // namespace

void DwexMacModel::applyAuthHeaders(HttpRequest& request, const QUrl& baseURL) {
    request.setHeader(kClientIdHeader, controlClientId().toUtf8());
    // Without a stored token for this base URL the request still goes out, carrying the client id
    // alone.
    if (const auto token = storedAuthToken(baseURL))
        request.setHeader(kAuthTokenHeader, token->toUtf8());
}

void DwexMacModel::captureAuthToken(const HttpReply& reply, const QUrl& baseURL) {
    const auto tokenHeader = reply.header(kAuthTokenHeader);
    const auto expiresHeader = reply.header(kExpiresInHeader);
    std::optional<QString> token;
    if (tokenHeader)
        token = QString::fromUtf8(*tokenHeader);
    std::optional<qint64> expiresIn;
    // Surrounding blanks are tolerated, so " 3600 " gives 3600, but "3600s" counts as no lifetime
    // at all.
    if (expiresHeader)
        expiresIn = parseLifetime(text::trimmed(QString::fromUtf8(*expiresHeader)));
    // Either header alone is enough to go on. With neither, the store must not be called: two
    // empty values are what handleAuthFailure passes when a pairing is refused.
    if (!token && !expiresIn)
        return;
    storeAuthToken(token, expiresIn, baseURL);
}

// Tries the most specific source first: the error field of a JSON body, then the whole body as
// text, then a fixed text for the status. A 507 whose body yields nothing showable therefore ends
// as the free space message.
QString DwexMacModel::apiErrorMessage(int statusCode, const std::optional<QByteArray>& body) {
    if (body) {
        if (auto text = serverErrorText(*body))
            return *text;
        if (const auto decoded = strictUtf8(*body)) {
            if (auto text = shownText(*decoded))
                return *text;
        }
    }
    return statusOnlyMessage(statusCode);
}

void DwexMacModel::handleAuthFailure(int statusCode, const QString& message) {
    if (statusCode != 401 && statusCode != 429)
        return;
    // The selected TV is unpaired, whichever TV answered.
    if (const auto base = selectedBaseURL())
        storeAuthToken(std::nullopt, std::nullopt, *base);
    // These flags change for both statuses, even when no base URL was available above and the
    // store was left alone.
    isControlPaired.set(false);
    requiresControlPairing.set(true);
    pairingCodeValidUntil.set(std::nullopt);
    // A 429 always replaces the status line, falling back to the fixed text when the message is
    // blank. A 401 does so only if its message mentions pairing or a token, as
    // kPairingRequiredText does; other texts reach the user only through the failure that the
    // caller gets.
    if (statusCode == 429) {
        const QString trimmed = text::trimmed(message);
        statusMessage.set(trimmed.isEmpty() ? statusOnlyMessage(429) : trimmed);
    } else if (message.contains(QStringLiteral("pair"), Qt::CaseInsensitive) ||
               message.contains(QStringLiteral("token"), Qt::CaseInsensitive)) {
        statusMessage.set(message);
    }
}

QCoro::Task<HttpReply> DwexMacModel::sendAuthorized(HttpRequest request, QUrl baseURL,
                                                    CancellationToken cancel) {
    applyAuthHeaders(request, baseURL);
    HttpReply reply = co_await sharedSession_.send(std::move(request), std::move(cancel));
    // Runs before any caller looks at the status, so a token sent along with an error reply is
    // kept too. If sending throws, this step is skipped.
    captureAuthToken(reply, baseURL);
    co_return reply;
}

UploadFailure DwexMacModel::failureForReply(const HttpReply& reply) {
    // The message comes first because handleAuthFailure decides by its wording what to show.
    // Calling this has side effects on a 401 or 429, so it is meant for a reply that is really
    // being given up.
    const QString message = apiErrorMessage(reply.statusCode, reply.body);
    handleAuthFailure(reply.statusCode, message);
    return UploadFailure(message, reply.statusCode);
}

QCoro::Task<QByteArray> DwexMacModel::fetchSuccessBody(QUrl url, double timeoutSeconds,
                                                       CancellationToken cancel) {
    HttpRequest request(url);
    request.timeoutSeconds = timeoutSeconds;
    // Cuts the URL back to its directory, the form the token lookup is given: a path of
    // /api/files?all=1 becomes /api/.
    const QUrl baseURL = url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery);
    const HttpReply reply = co_await sendAuthorized(std::move(request), baseURL, std::move(cancel));
    // The exception passes through fetchJSON to its caller, so only the body of a successful reply
    // is ever decoded as a record.
    if (!reply.isSuccess())
        throw failureForReply(reply);
    co_return reply.body;
}
