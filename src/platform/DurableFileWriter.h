#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Writes one file beside its destination on a worker thread and, once asked
// to commit, makes it durable (fdatasync) before it takes the destination's
// name, so that the destination is never a partly written file. While the
// bytes come in, the worker starts the write-back of each 16 MiB written, so
// that the final sync has little left and the disk works alongside the
// network. A flush can block for seconds; the caller's thread never waits for
// one. At most a bounded amount of bytes waits for the disk: the caller looks
// at hasRoom() before it hands over more, and `written` tells it when there
// is room again. Deleting the writer before its commit finished removes the
// temporary file at once; the worker ends by itself.
class DurableFileWriter : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        NoSpace,      // the disk or the user's quota is full
        WriteFailed,  // any other failure to write or flush the file
        RenameFailed, // the finished file could not take the destination's name
    };

    // Makes the temporary file in the destination's folder, with the
    // destination's permissions when it exists; none (errno set) when that
    // fails.
    static std::unique_ptr<DurableFileWriter> create(const QString& destinationPath);
    ~DurableFileWriter() override;

    bool hasRoom() const;
    void write(QByteArray bytes);
    // Writes what is left, syncs it and renames it over the destination;
    // `committed` tells how that went.
    void commit();

signals:
    // Bytes on disk so far (after each batch the worker wrote).
    void written(qint64 bytesOnDisk);
    // A write failed; nothing more is written, and a commit fails the same way.
    void failed(DurableFileWriter::Failure failure);
    void committed(std::optional<DurableFileWriter::Failure> failure);

private:
    class Worker;
    DurableFileWriter(int fd, QString temporaryPath, QString destinationPath);

    std::shared_ptr<Worker> worker_;
    const QString temporaryPath_;
    bool commitAsked_ = false;
};
