/*
 * Runs a libcurl transfer on a worker thread and turns its outcome into an error, an answer or
 * both. Worker::run() configures the handle and blocks in curl_easy_perform(), which calls the
 * static callbacks with the Worker as their context pointer. They read the file, collect headers,
 * pass on reply pieces and watch for a cancel or a silence. Results reach the owner through
 * post(), with finish() as the last call, and transportError() and httpReply() interpret what it
 * stored. While the transfer runs, the two threads share only the atomic abortRequested.
 */
#include "platform/CurlUpload.h"

#include <QMetaObject>
#include <cerrno>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Larger buffers fill the loopback socket in fewer, longer writes; 1 MiB was
// measurably slower than 2.
constexpr long kUploadBufferBytes = 2 * 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

const QString kFileShrank = QStringLiteral("The file to upload changed while it was sent.");
const QString kFileVanished = QStringLiteral("The file to upload no longer exists.");
const QString kFileUnreadable = QStringLiteral("The file to upload could not be read.");

// Used only when no status line arrived. Whatever is not listed, such as a failed name lookup or a
// handle that could not be made, counts as NoConnection.
RequestError::Kind failureKind(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return RequestError::Kind::TimedOut;
    case CURLE_URL_MALFORMAT:
        return RequestError::Kind::BadURL;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return RequestError::Kind::BadServerResponse;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return RequestError::Kind::ConnectionLost;
    default:
        return RequestError::Kind::NoConnection;
    }
}

struct HeaderListFreer {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyCleaner {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

} // namespace

// Everything the worker thread touches while the transfer runs. The owner
// reaches it only through `abortRequested`, and through the rest once the
// thread has ended.
class CurlUpload::Worker {
public:
    // The body must be non-null and open. size_ is read from body_, so body_ has to stay declared
    // before it; the length is fixed here, and bytes appended to the file later are not sent.
    Worker(CurlUpload& owner, Request request, std::unique_ptr<QFile> body)
        : owner_(owner), request_(std::move(request)), body_(std::move(body)),
          size_(body_->size()) {}

    void run();

    std::atomic<bool> abortRequested = false;

private:
    static size_t onReadBody(char* buffer, size_t size, size_t count, void* self);
    static int seekBody(void* self, curl_off_t offset, int origin);
    static size_t readHeader(char* buffer, size_t size, size_t count, void* self);
    static size_t readReply(char* buffer, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                              curl_off_t uploaded);

    size_t readBody(char* buffer, size_t capacity);
    bool isIdleTooLong(qint64 movedBytes);
    void reportProgress(qint64 sent, bool force);
    void failLocally(const QString& text);
    std::unique_ptr<curl_slist, HeaderListFreer> requestHeaders() const;
    void configure(CURL* easy, curl_slist* headers);
    // Qt drops calls still queued when the owner is destroyed, so the owner reference they capture
    // is not used after that.
    template <class Call> void post(Call call) {
        QMetaObject::invokeMethod(&owner_, std::move(call), Qt::QueuedConnection);
    }

    using Clock = std::chrono::steady_clock;

    CurlUpload& owner_;
    const Request request_;
    const std::unique_ptr<QFile> body_;
    const qint64 size_;
    // File position of the next read, between 0 and size_.
    qint64 offset_ = 0;
    qint64 replyBytes_ = 0;
    QList<QNetworkReply::RawHeaderPair> headers_;
    // Set by a callback just before it makes libcurl stop, because the resulting CURLcode does not
    // tell the cause.
    std::optional<RequestError> ownFailure_;
    // No real count is -1, so the first check, even at 0 bytes, starts the idle clock afresh.
    qint64 movedBytes_ = -1;
    Clock::time_point movedAt_ = Clock::now();
    qint64 reportedSent_ = 0;
    Clock::time_point reportedAt_ = Clock::now();
};

// The thread starts while the members declared after thread_ are still uninitialised. The worker
// must therefore touch the owner only through queued calls, and worker_ must stay declared before
// thread_.
CurlUpload::CurlUpload(Request request, std::unique_ptr<QFile> body, QObject* parent)
    : QObject(parent),
      worker_(std::make_unique<Worker>(*this, std::move(request), std::move(body))),
      thread_([worker = worker_.get()] { worker->run(); }) {}

CurlUpload::~CurlUpload() {
    worker_->abortRequested = true;
    // The thread still uses worker_, so it must end before the members go. This blocks until a
    // libcurl callback sees the flag and the transfer returns.
    thread_.join();
}

void CurlUpload::abort(RequestError::Kind reason) {
    if (abortReason_)
        return;
    // Needs no lock, as the worker never reads it; the worker sees only the flag below.
    abortReason_ = reason;
    worker_->abortRequested = true;
}

void CurlUpload::finish(int code, long status, QList<QNetworkReply::RawHeaderPair> headers,
                        std::optional<RequestError> ownFailure) {
    code_ = code;
    status_ = status;
    headers_ = std::move(headers);
    ownFailure_ = std::move(ownFailure);
    emit finished();
}

// The order of the checks decides the result. A send error after status 413 gives no error, so the
// 413 stands as the answer; the same error after 200 is ConnectionLost, and with no status
// failureKind() decides.
std::optional<RequestError> CurlUpload::transportError() const {
    if (code_ == CURLE_OK)
        return std::nullopt;
    // Comes before the code is looked at: an oversized reply, for one, ends as a libcurl write
    // error, which failureKind() would call NoConnection.
    if (ownFailure_)
        return ownFailure_;
    // The code is checked as well, because abort() may have come after the transfer had already
    // ended in another way.
    if (code_ == CURLE_ABORTED_BY_CALLBACK && abortReason_)
        return RequestError(*abortReason_);
    // A TV that refuses the body may close the connection under it: its
    // answer still stands.
    if (status_ >= 300)
        return std::nullopt;
    if (status_ > 0)
        return RequestError(RequestError::Kind::ConnectionLost);
    return RequestError(failureKind(CURLcode(code_)));
}

// May hold a reply even when transportError() reports a failure, as when the connection breaks
// after a 200, so look at the error first.
std::optional<HttpReply> CurlUpload::httpReply() const {
    if (status_ <= 0)
        return std::nullopt;
    HttpReply reply;
    reply.statusCode = int(status_);
    reply.headers = headers_;
    return reply;
}

// --- The worker thread --------------------------------------------------------

void CurlUpload::Worker::run() {
    const std::unique_ptr<CURL, EasyCleaner> easy(curl_easy_init());
    // libcurl keeps a pointer to this list instead of copying it, so the list must live until
    // curl_easy_perform() returns.
    const std::unique_ptr<curl_slist, HeaderListFreer> headers = requestHeaders();
    // Stays in place when no handle could be made, so that finish() is still posted with a
    // failure.
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    curl_off_t sent = 0;
    if (easy) {
        configure(easy.get(), headers.get());
        code = curl_easy_perform(easy.get());
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    }
    // Forced, since the last bytes often go out within the progress interval and would otherwise
    // stay unreported. It is queued ahead of finish().
    reportProgress(qint64(sent), true);
    post([&owner = owner_, code, status, headers = std::move(headers_),
          failure = std::move(ownFailure_)]() mutable {
        owner.finish(code, status, std::move(headers), std::move(failure));
    });
}

std::unique_ptr<curl_slist, HeaderListFreer> CurlUpload::Worker::requestHeaders() const {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request_.headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    // No waiting for a "100 Continue" that a TV need not send.
    list = curl_slist_append(list, "Expect:");
    return std::unique_ptr<curl_slist, HeaderListFreer>(list);
}

void CurlUpload::Worker::configure(CURL* easy, curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for its time-outs, which would affect the whole
    // multi-threaded process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // The star matches every host, so a proxy set in the environment is not used.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // A redirect is handed back as the answer, since transportError() lets a status of 300 or more
    // stand.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // Announces the body's length, which readBody() must then deliver exactly or abort.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(size_));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Worker::onReadBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Worker::seekBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::readReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onTransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Without this libcurl never calls onTransferInfo(), and the idle limit, the running progress
    // and a cancel while no body is being read would all stop working.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

size_t CurlUpload::Worker::onReadBody(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<Worker*>(self)->readBody(buffer, size * count);
}

// A file that ends early, or is gone by the time its last byte was read, ends
// the transfer as a failure rather than as a body the TV waits on, or keeps.
size_t CurlUpload::Worker::readBody(char* buffer, size_t capacity) {
    if (abortRequested)
        return CURL_READFUNC_ABORT;
    // Never reads past the announced size: with 5 MiB in all, 4 MiB sent and room for 2 MiB, it
    // asks for 1 MiB. At the end, or for an empty file, it is 0, which tells libcurl the body is
    // complete.
    const qint64 wanted = std::min<qint64>(qint64(capacity), size_ - offset_);
    if (wanted == 0)
        return 0;
    ssize_t got = -1;
    do {
        // pread() takes its position from offset_ and leaves the descriptor's own alone, so a
        // rewind only has to change offset_.
        got = ::pread(body_->handle(), buffer, size_t(wanted), off_t(offset_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        failLocally(got == 0 ? kFileShrank : kFileUnreadable);
        return CURL_READFUNC_ABORT;
    }
    offset_ += got;
    struct stat status {};
    // A deleted file stays readable through its open descriptor, so only the link count shows that
    // it is gone. The check comes before the last piece is returned; aborting here withholds that
    // piece and leaves the body incomplete.
    if (offset_ == size_ && (::fstat(body_->handle(), &status) != 0 || status.st_nlink == 0)) {
        failLocally(kFileVanished);
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

// libcurl sends the body over again only after rewinding it here; the owner
// sees that as progress going back.
int CurlUpload::Worker::seekBody(void* self, curl_off_t offset, int origin) {
    auto* worker = static_cast<Worker*>(self);
    // An offset equal to size_ is allowed; the next read then returns 0.
    if (origin != SEEK_SET || offset < 0 || offset > worker->size_)
        return CURL_SEEKFUNC_CANTSEEK;
    worker->offset_ = offset;
    return CURL_SEEKFUNC_OK;
}

// Only the headers of the final answer are kept: each status line, an interim
// "100 Continue" included, starts a new set.
size_t CurlUpload::Worker::readHeader(char* buffer, size_t size, size_t count, void* self) {
    auto* worker = static_cast<Worker*>(self);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    // libcurl's download count leaves headers out, so their arrival has to restart the idle clock
    // here.
    worker->movedAt_ = Clock::now();
    if (line.startsWith("HTTP/")) {
        worker->headers_.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        worker->headers_.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    return size * count;
}

// The reply body goes to the owner as it comes, up to one byte past the
// bound, which tells the owner the bound was passed.
size_t CurlUpload::Worker::readReply(char* buffer, size_t size, size_t count, void* self) {
    auto* worker = static_cast<Worker*>(self);
    const qint64 length = qint64(size * count);
    // With a bound of 10 and 8 bytes already in, a piece of 5 has room for 3: the owner gets 11
    // bytes in all, replyBytes_ becomes 13, and the transfer ends. It ends at the first excess, so
    // room does not turn negative.
    const qint64 room = worker->request_.maxReplyBytes + 1 - worker->replyBytes_;
    // Copies the bytes, as libcurl's buffer is valid only during this call while the posted signal
    // comes later.
    const QByteArray piece(buffer, qsizetype(std::clamp<qint64>(length, 0, room)));
    worker->replyBytes_ += length;
    if (!piece.isEmpty())
        worker->post([&owner = worker->owner_, piece] { emit owner.replyData(piece); });
    if (worker->replyBytes_ > worker->request_.maxReplyBytes) {
        worker->ownFailure_ = RequestError(RequestError::Kind::ReplyTooLarge);
        return 0;
    }
    return size * count;
}

// Called many times a second while bytes move, and about once a second while
// none do: the place to notice a cancel and a silence that lasted too long.
int CurlUpload::Worker::onTransferInfo(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                                       curl_off_t uploaded) {
    auto* worker = static_cast<Worker*>(self);
    // A cancel and a silence both end with the same libcurl code. Here ownFailure_ stays unset, so
    // transportError() falls through to the reason given to abort().
    if (worker->abortRequested)
        return 1;
    if (worker->isIdleTooLong(qint64(downloaded) + qint64(uploaded))) {
        worker->ownFailure_ = RequestError(RequestError::Kind::TimedOut);
        return 1;
    }
    worker->reportProgress(qint64(uploaded), false);
    return 0;
}

// Any change of the count restarts the clock, including a drop after a rewind. Time spent
// connecting or waiting for the answer counts as silence too: with a limit of 30 s and the last
// change at 10 s, a check at 39 s passes and one at 41 s fails.
bool CurlUpload::Worker::isIdleTooLong(qint64 movedBytes) {
    const Clock::time_point now = Clock::now();
    if (movedBytes != movedBytes_) {
        movedBytes_ = movedBytes;
        movedAt_ = now;
        return false;
    }
    return now - movedAt_ > request_.idleLimit;
}

void CurlUpload::Worker::reportProgress(qint64 sent, bool force) {
    const Clock::time_point now = Clock::now();
    // After a report of 40 MB, 41 MB at 50 ms is skipped, 45 MB at 120 ms is reported, and a fall
    // to 0 is reported at once. A skipped count loses nothing, because each report carries the
    // total.
    if (sent == reportedSent_ ||
        (!force && sent > reportedSent_ && now - reportedAt_ < kProgressInterval))
        return;
    reportedSent_ = sent;
    reportedAt_ = now;
    post([&owner = owner_, sent, expected = size_] { emit owner.bodyProgress(sent, expected); });
}

void CurlUpload::Worker::failLocally(const QString& text) {
    ownFailure_ = RequestError(RequestError::Kind::ConnectionLost, text);
}
