#pragma once

#include <QString>
#include <exception>

// The one error that every request of the model can end in. Its text is what the
// status line shows after an operation's own prefix. The texts are fixed on
// purpose: Qt's own error strings name the URL, and some URLs carry the token.
class RequestError : public std::exception {
public:
    enum class Kind {
        NoConnection,
        ConnectionLost,
        TimedOut,
        Cancelled,
        BadServerResponse,
        BadURL,
        CouldNotDecode,
        ReplyTooLarge,
        HttpStatus, // an UploadFailure: the TV answered outside 200 to 299
    };

    explicit RequestError(Kind kind);
    RequestError(Kind kind, QString text);

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    const char* what() const noexcept override;

    static QString fixedText(Kind kind);

private:
    Kind kind_;
    QString text_;
    QByteArray utf8_;
};

// A reply whose status lies outside 200 to 299, whatever the request was for.
// Its description is exactly its message.
class UploadFailure : public RequestError {
public:
    UploadFailure(QString message, int statusCode);

    const QString& message() const { return text(); }
    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};
