#include "IncomingFile.h"

IncomingFile::IncomingFile(const QString& directory)
    : file_(directory + QStringLiteral("/.incoming-XXXXXX")) {
    failed_ = !file_.open();
}

void IncomingFile::write(QByteArrayView piece) {
    if (failed_)
        return;
    failed_ = file_.write(piece.data(), piece.size()) != piece.size();
    hash_.addData(piece);
    size_ += piece.size();
}

bool IncomingFile::finish(const QString& path) {
    if (failed_ || !file_.flush())
        return false;
    // A temporary file is private to its owner; a stored one is as any other the TV keeps.
    file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
    // Kept from here on; a failed move leaves it temporary, so that it goes with this object.
    file_.setAutoRemove(false);
    if (!file_.rename(path)) {
        file_.setAutoRemove(true);
        return false;
    }
    sha256_ = hash_.result();
    return true;
}
