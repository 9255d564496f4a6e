#pragma once

#include <QString>
#include <optional>

// A way in which the TV's handling of one upload goes wrong on purpose, for trying the desktop's
// failure handling. The TV takes one per upload request, in order; Qt's HTTP client sends a body
// once more after a connection broke before a reply, and that second request takes the next.
struct TVUploadFault {
    enum class Kind {
        CloseAtByte,         // the connection closes once `bytes` of the body came; nothing is kept
        CloseAfterBody,      // the file is stored; the connection closes without a reply
        RefuseEarly,         // `status` before the body, which is then read and thrown away
        RefuseEarlyAndClose, // `status` before the body, then the connection closes under it
        ErrorAfterStoring,   // the file is stored, and yet the reply is `status`
        Stall,               // the file is stored; no reply ever comes
        SlowReply,           // the reply comes `delayMs` after the body
        StoreAs,       // the file is stored as `name` in place of the asked name, and reported
        HugeReply,     // the reply is JSON of `bytes` bytes, padding and all
        ReplyFileName, // the reply reports `name`, verbatim, as the stored name
    };

    static TVUploadFault closeAtByte(qint64 byte) { return {Kind::CloseAtByte, byte}; }
    static TVUploadFault closeAfterBody() { return {Kind::CloseAfterBody}; }
    static TVUploadFault refuseEarly(int status) { return {Kind::RefuseEarly, 0, status}; }
    static TVUploadFault refuseEarlyAndClose(int status) {
        return {Kind::RefuseEarlyAndClose, 0, status};
    }
    static TVUploadFault errorAfterStoring() { return {Kind::ErrorAfterStoring, 0, 500}; }
    static TVUploadFault stall() { return {Kind::Stall}; }
    static TVUploadFault slowReply(int delayMs) { return {Kind::SlowReply, 0, 0, delayMs}; }
    static TVUploadFault storeAs(const QString& name) { return {Kind::StoreAs, 0, 0, 0, name}; }
    static TVUploadFault hugeReply(qint64 bytes) { return {Kind::HugeReply, bytes}; }
    static TVUploadFault replyFileName(const QString& name) {
        return {Kind::ReplyFileName, 0, 0, 0, name};
    }

    // Reads the forms that textForms() lists, such as "close-at:1000" or "refuse:413"; none for
    // any other text.
    static std::optional<TVUploadFault> fromText(const QString& text);
    // One line per form, for a program's usage text.
    static QString textForms();

    bool refusesEarly() const {
        return kind == Kind::RefuseEarly || kind == Kind::RefuseEarlyAndClose;
    }
    bool storesFile() const { return kind != Kind::CloseAtByte && !refusesEarly(); }

    Kind kind = Kind::Stall;
    qint64 bytes = 0;
    int status = 0;
    int delayMs = 0;
    QString name;
};
