#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QTemporaryFile>

// One upload's body on its way to disk: written piece by piece as it arrives, never held whole,
// to a temporary file in the storage directory (one without a name, where the system has those),
// with a running SHA-256; given its name once whole. A file that never gets there is removed.
class IncomingFile {
public:
    explicit IncomingFile(const QString& directory);

    // The file could not be made, or a write failed; it takes nothing more and cannot be
    // finished.
    bool hasFailed() const { return failed_; }
    void write(QByteArrayView piece);
    qint64 size() const { return size_; }
    // False when a write failed or the file cannot be moved to `path`, which must not exist.
    bool finish(const QString& path);
    // The SHA-256 of the whole file, once finished.
    const QByteArray& sha256() const { return sha256_; }

private:
    QTemporaryFile file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 size_ = 0;
    bool failed_ = false;
    QByteArray sha256_;
};
