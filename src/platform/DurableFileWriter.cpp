#include "platform/DurableFileWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Enough to keep the disk busy while the network thread fills the next
// buffers, little enough to keep memory flat when the disk lags.
constexpr qint64 kMaxQueuedBytes = 8 * 1024 * 1024;
// The write-back of each stretch this long starts once it is written.
constexpr qint64 kWriteBackStretch = 16 * 1024 * 1024;
constexpr int kTemporaryNameAttempts = 100;

DurableFileWriter::Failure failureOf(int error) {
    return error == ENOSPC || error == EDQUOT ? DurableFileWriter::Failure::NoSpace
                                              : DurableFileWriter::Failure::WriteFailed;
}

// A new file beside the destination that no one else opened. It gets the
// permissions a new file gets, or those of the file it is to replace.
int createTemporaryFile(const QByteArray& destination, QByteArray& temporary) {
    struct stat existing {};
    const bool replaces = ::stat(destination.constData(), &existing) == 0;
    if (replaces && ::access(destination.constData(), W_OK) != 0)
        return -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = destination + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              replaces ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && replaces)
            ::fchmod(fd, existing.st_mode & 07777);
        return fd;
    }
    return -1;
}

bool writeAll(int fd, const QByteArray& bytes, int& error) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += wrote;
    }
    return true;
}

} // namespace

// The queue between the two threads, and what only the worker thread touches:
// the file, its size and how much of it was handed to write-back.
class DurableFileWriter::Worker {
public:
    Worker(DurableFileWriter* owner, int fd, QByteArray temporaryPath, QByteArray destinationPath)
        : owner_(owner), fd_(fd), temporaryPath_(std::move(temporaryPath)),
          destinationPath_(std::move(destinationPath)) {}

    void run();

    void enqueue(QByteArray bytes) {
        const std::lock_guard lock(mutex_);
        queuedBytes_ += bytes.size();
        queue_.push_back(std::move(bytes));
        wake_.notify_one();
    }
    void askCommit() {
        const std::lock_guard lock(mutex_);
        commitAsked_ = true;
        wake_.notify_one();
    }
    // From the owner's destructor: nothing reaches the owner after this.
    void abandon() {
        const std::lock_guard lock(mutex_);
        owner_ = nullptr;
        queue_.clear();
        wake_.notify_one();
    }
    bool hasRoom() const {
        const std::lock_guard lock(mutex_);
        return queuedBytes_ < kMaxQueuedBytes;
    }

private:
    void writeBatch(std::deque<QByteArray>& batch);
    std::optional<Failure> finishFile();
    template <class Call> void post(Call call) {
        const std::lock_guard lock(mutex_);
        if (owner_)
            QMetaObject::invokeMethod(
                owner_, [owner = owner_, call] { call(*owner); }, Qt::QueuedConnection);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    DurableFileWriter* owner_;
    std::deque<QByteArray> queue_;
    qint64 queuedBytes_ = 0;
    bool commitAsked_ = false;

    const int fd_;
    const QByteArray temporaryPath_;
    const QByteArray destinationPath_;
    qint64 onDisk_ = 0;
    qint64 handedToWriteBack_ = 0;
    std::optional<Failure> failure_;
};

// An abandoned file is closed and removed here as well: its owner removes it
// only when no commit was asked for.
void DurableFileWriter::Worker::run() {
    for (;;) {
        std::deque<QByteArray> batch;
        bool commit = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !owner_ || commitAsked_ || !queue_.empty(); });
            if (!owner_)
                break;
            batch.swap(queue_);
            commit = commitAsked_;
        }
        writeBatch(batch);
        if (commit) {
            const std::optional<Failure> outcome = finishFile();
            post([outcome](DurableFileWriter& owner) { emit owner.committed(outcome); });
            return;
        }
    }
    ::close(fd_);
    ::unlink(temporaryPath_.constData());
}

void DurableFileWriter::Worker::writeBatch(std::deque<QByteArray>& batch) {
    qint64 batchBytes = 0;
    const bool wasFailed = failure_.has_value();
    for (const QByteArray& bytes : batch) {
        batchBytes += bytes.size();
        int error = 0;
        if (failure_ || !writeAll(fd_, bytes, error)) {
            failure_ = failure_.value_or(failureOf(error));
            continue;
        }
        onDisk_ += bytes.size();
        while (onDisk_ - handedToWriteBack_ >= kWriteBackStretch) {
            ::sync_file_range(fd_, handedToWriteBack_, kWriteBackStretch, SYNC_FILE_RANGE_WRITE);
            handedToWriteBack_ += kWriteBackStretch;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        queuedBytes_ -= batchBytes;
    }
    if (failure_ && !wasFailed)
        post([failure = *failure_](DurableFileWriter& owner) { emit owner.failed(failure); });
    else if (!batch.empty())
        post([onDisk = onDisk_](DurableFileWriter& owner) { emit owner.written(onDisk); });
}

// The temporary file is removed on every failure: the owner may be gone by
// then.
std::optional<DurableFileWriter::Failure> DurableFileWriter::Worker::finishFile() {
    if (!failure_ && ::fdatasync(fd_) != 0)
        failure_ = failureOf(errno);
    if (::close(fd_) != 0 && !failure_)
        failure_ = failureOf(errno);
    if (!failure_ && ::rename(temporaryPath_.constData(), destinationPath_.constData()) != 0)
        failure_ = Failure::RenameFailed;
    if (failure_)
        ::unlink(temporaryPath_.constData());
    return failure_;
}

std::unique_ptr<DurableFileWriter> DurableFileWriter::create(const QString& destinationPath) {
    QByteArray temporary;
    const int fd = createTemporaryFile(QFile::encodeName(destinationPath), temporary);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<DurableFileWriter>(
        new DurableFileWriter(fd, QFile::decodeName(temporary), destinationPath));
}

// The worker thread is not joined: it may sit in a flush for seconds, and it
// ends by itself once it sees it was abandoned.
DurableFileWriter::DurableFileWriter(int fd, QString temporaryPath, QString destinationPath)
    : worker_(std::make_shared<Worker>(this, fd, QFile::encodeName(temporaryPath),
                                       QFile::encodeName(destinationPath))),
      temporaryPath_(std::move(temporaryPath)) {
    std::thread([worker = worker_] { worker->run(); }).detach();
}

DurableFileWriter::~DurableFileWriter() {
    worker_->abandon();
    if (!commitAsked_)
        QFile::remove(temporaryPath_);
}

bool DurableFileWriter::hasRoom() const {
    return worker_->hasRoom();
}

void DurableFileWriter::write(QByteArray bytes) {
    worker_->enqueue(std::move(bytes));
}

void DurableFileWriter::commit() {
    commitAsked_ = true;
    worker_->askCommit();
}
