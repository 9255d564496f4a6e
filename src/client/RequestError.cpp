/*
 * Pairs an error kind with a text, either the fixed sentence for that kind or one given by the
 * caller. UploadFailure is the HttpStatus kind with a given message and a status code.
 */
#include "client/RequestError.h"

RequestError::RequestError(Kind kind) : RequestError(kind, fixedText(kind)) {}

// The UTF-8 copy is made from text_, since the parameter has been moved from by then; this relies
// on text_ being declared before utf8_.
RequestError::RequestError(Kind kind, QString text)
    : kind_(kind), text_(std::move(text)), utf8_(text_.toUtf8()) {}

// Points into bytes that the error itself holds, so the pointer is valid while the error lives.
const char* RequestError::what() const noexcept {
    return utf8_.constData();
}

QString RequestError::fixedText(Kind kind) {
    switch (kind) {
    case Kind::NoConnection:
        return QStringLiteral("Could not connect to the TV.");
    case Kind::ConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Kind::TimedOut:
        return QStringLiteral("The request timed out.");
    case Kind::Cancelled:
        return QStringLiteral("The request was cancelled.");
    case Kind::BadServerResponse:
        return QStringLiteral("The TV sent a bad server response.");
    case Kind::BadURL:
        return QStringLiteral("The TV's address does not form a valid URL.");
    case Kind::CouldNotDecode:
        return QStringLiteral("The TV's reply could not be decoded.");
    case Kind::ReplyTooLarge:
        return QStringLiteral("The TV's reply was too large.");
    case Kind::HttpStatus:
        return QStringLiteral("The TV refused the request.");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn of an
    // unhandled kind.
    return {};
}

UploadFailure::UploadFailure(QString message, int statusCode)
    : RequestError(Kind::HttpStatus, std::move(message)), statusCode_(statusCode) {}
