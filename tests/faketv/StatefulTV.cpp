/*
 * Registers every endpoint on the fake server and answers from one shared set of pairing, library,
 * move, upload and playback state. A request enters through serve(), or through plan() when its
 * body needs a sink, and both read the clock once, apply a finished move to the library and pass
 * that same time on. Planned endpoints are checked for pairing in plan(); the other handlers that
 * need a paired desktop call refusalUnlessPaired() themselves before doing anything else. The
 * routes hold a pointer to this object, so they are registered in the constructor and removed in
 * the destructor.
 */
#include "StatefulTV.h"

#include "TVReplies.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QUuid>

namespace {

constexpr QByteArrayView clientIdHeader = "X-Yoxa-Client-Id";
constexpr QByteArrayView tokenHeader = "X-Yoxa-Auth-Token";
constexpr QByteArrayView expiresInHeader = "X-Yoxa-Auth-Expires-In";

const QString clientLabel = QStringLiteral("Yoxa Vodadereda");

// Encodes one plain 320 by 180 picture. The constructor keeps the bytes, and thumbnail() sends the
// same ones for whichever video is asked for.
QByteArray thumbnailJpeg() {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return jpeg;
}

// Calling an empty std::function throws, so the fallback is chosen once here and clock_ can be
// called without a check from then on.
StatefulTV::Clock systemClockUnlessGiven(StatefulTV::Clock clock) {
    return clock ? clock : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString clientIdOf(const RecordedRequest& request) {
    return QString::fromUtf8(request.header(clientIdHeader));
}

// The desktop sends the target in lower case; anything else is a fault worth seeing.
std::optional<TVLibrary::Location> locationFromWire(const QString& target) {
    if (target == u"usb")
        return TVLibrary::Location::Usb;
    if (target == u"internal")
        return TVLibrary::Location::Internal;
    return std::nullopt;
}

} // namespace

// Members are initialised in the order the header declares them, and several lean on earlier ones:
// pairing_ and moves_ call clock_(), uploads_ takes library_ and clock_, media_ takes library_ and
// uploads_, and playback_ takes library_. Reordering the declarations would hand out members that
// are not built yet.
StatefulTV::StatefulTV(FakeTV& server, Config config)
    : server_(&server), clock_(systemClockUnlessGiven(std::move(config.clock))),
      name_(std::move(config.name)),
      serverInstanceId_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      moveDurationMs_(config.moveDurationMs), thumbnailJpeg_(thumbnailJpeg()),
      pairing_(config.pairingCode.isEmpty() ? TVPairing::randomCode() : config.pairingCode,
               config.tokenLifetimeSec, config.codeValiditySec, clock_()),
      library_(std::move(config.library)), moves_(clock_()),
      uploads_(std::make_shared<TVUploads>(library_, clock_, config.storageDir)),
      media_(library_, *uploads_, std::move(config.mediaFiles)),
      playback_(library_, std::move(config.videoDurationsMs)) {
    for (const Endpoint& endpoint : endpoints()) {
        const Handler handler = endpoint.handler;
        // The lambda keeps this, so the routes are bound to this one object and must not outlive
        // it.
        server.setRoute(
            endpoint.method, endpoint.path,
            [this, handler](const RecordedRequest& request) { return serve(handler, request); });
    }
    for (const PlannedEndpoint& endpoint : plannedEndpoints()) {
        const Planner planner = endpoint.planner;
        server.setPlannedRoute(
            endpoint.method, endpoint.path,
            [this, planner](const RecordedRequest& head) { return plan(planner, head); });
    }
}

// Walks the same two tables as the constructor, so an endpoint added to a table is also removed
// without a change here.
StatefulTV::~StatefulTV() {
    // The QPointer turns null when the server was destroyed first, and then there is nothing to
    // take the routes from.
    if (!server_)
        return;
    for (const Endpoint& endpoint : endpoints())
        server_->removeRoute(endpoint.method, endpoint.path);
    for (const PlannedEndpoint& endpoint : plannedEndpoints())
        server_->removeRoute(endpoint.method, endpoint.path);
}

void StatefulTV::scriptMoveStatuses(QList<QJsonObject> statuses) {
    moves_.scriptStatuses(std::move(statuses));
}

const QList<StatefulTV::Endpoint>& StatefulTV::endpoints() {
    // Built on first use and shared by all instances. The entries are member pointers, which
    // belong to no particular TV until serve() applies one to this.
    static const QList<Endpoint> all = {
        {"GET", "/api/info", &StatefulTV::deviceInfo},
        {"GET", "/api/mac/auth/status", &StatefulTV::pairingStatus},
        {"POST", "/api/mac/auth/verify", &StatefulTV::verifyCode},
        {"POST", "/api/mac/auth/cancel", &StatefulTV::cancelPairing},
        {"GET", "/api/files", &StatefulTV::listFiles},
        {"POST", "/api/files/delete", &StatefulTV::deleteFile},
        {"POST", "/api/files/move", &StatefulTV::moveFile},
        {"GET", "/api/move-status", &StatefulTV::moveStatus},
        {"GET", "/api/thumbnail", &StatefulTV::thumbnail},
        {"GET", "/api/upload-status", &StatefulTV::uploadStatus},
        {"GET", "/api/playback", &StatefulTV::playbackState},
        {"POST", "/api/playback", &StatefulTV::playbackCommand},
        {"GET", "/api/files/stream", &StatefulTV::stream},
        {"GET", "/api/files/download", &StatefulTV::download},
    };
    return all;
}

const QList<StatefulTV::PlannedEndpoint>& StatefulTV::plannedEndpoints() {
    // These point into TVUploads and not into this class, so plan() applies them to *uploads_.
    static const QList<PlannedEndpoint> all = {
        {"PUT", "/api/files/upload-preflight", &TVUploads::planPreflight},
        {"PUT", "/api/files/upload", &TVUploads::planUpload},
        {"PUT", "/api/files/thumbnail", &TVUploads::planSidecar},
    };
    return all;
}

// A move ends when its time is up, whether or not anyone asks for its status, so every request
// first lets the library catch up with the clock.
qint64 StatefulTV::catchUpWithClock() {
    // Read once and handed on, so that the move check and the handler judge the same instant even
    // if the clock ticks between them.
    const qint64 nowMs = clock_();
    // This is where a move changes the library; until finishIfDue() reports it, listings keep the
    // old location.
    if (const std::optional<TVMoves::Finished> finished = moves_.finishIfDue(nowMs))
        library_.setLocation(finished->fileName, finished->target);
    return nowMs;
}

FakeReply StatefulTV::serve(Handler handler, const RecordedRequest& request) {
    const qint64 nowMs = catchUpWithClock();
    return (this->*handler)(request, nowMs);
}

// A desktop that is not paired is refused before its body, which is then read and thrown away.
BodyPlan StatefulTV::plan(Planner planner, const RecordedRequest& head) {
    const qint64 nowMs = catchUpWithClock();
    // Comes before the planner runs, so an upload from an unpaired desktop never reaches
    // TVUploads.
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(head, nowMs))
        return BodyPlan{.earlyReply = *refusal};
    return ((*uploads_).*planner)(head, nowMs);
}

// Takes the client id and the token from the headers. An empty result means the caller may go on;
// a filled one is the finished 401, to be returned as it is.
std::optional<FakeReply> StatefulTV::refusalUnlessPaired(const RecordedRequest& request,
                                                         qint64 nowMs) const {
    if (pairing_.isAuthorized(clientIdOf(request), request.header(tokenHeader), nowMs))
        return std::nullopt;
    return TVReplies::failure(401, QStringLiteral("Pairing required: invalid token"));
}

// The same check as refusalUnlessPaired() with the values taken from the query. The token becomes
// bytes because that is the form in which the header delivers it.
bool StatefulTV::isAuthorizedByQuery(const RecordedRequest& request, qint64 nowMs) const {
    return pairing_.isAuthorized(request.queryValue(QStringLiteral("clientId")),
                                 request.queryValue(QStringLiteral("authToken")).toUtf8(), nowMs);
}

// The instance id is drawn anew for each StatefulTV while the installation id is constant, so a
// restarted TV shows up as the same installation with a new instance.
FakeReply StatefulTV::deviceInfo(const RecordedRequest&, qint64) {
    return FakeReply::json(QJsonObject{
        {"name", name_},
        {"apiVersion", 1},
        {"storageRoot", "/storage/emulated/0/Yoxa"},
        {"packageName", "com.yoxa.tv"},
        {"versionName", "1.0.0"},
        {"serverInstanceId", serverInstanceId_},
        {"installationId", "demo-installation-0001"},
        {"appInForeground", true},
        {"deviceBrand", "Yoxa"},
        {"deviceManufacturer", "Yoxa"},
        {"deviceModel", "Demo TV"},
    });
}

// Authorised means: this request carries the token granted to its client, still valid. A
// desktop that lost its token is asked to pair again, not told it may control the TV.
FakeReply StatefulTV::pairingStatus(const RecordedRequest& request, qint64 nowMs) {
    const std::optional<qint64> tokenSecondsLeft =
        pairing_.tokenSecondsLeft(clientIdOf(request), request.header(tokenHeader), nowMs);
    const bool authorized = tokenSecondsLeft.has_value();
    // The field expiresInSec has two meanings: the time left for the token when authorised, else
    // the time left for the code on the screen. With the default Config the token lives 3600
    // seconds and the code 300.
    return FakeReply::json(QJsonObject{
        {"authorized", authorized},
        {"requiresPairing", !authorized},
        {"clientLabel", clientLabel},
        {"expiresInSec", authorized ? *tokenSecondsLeft : pairing_.codeSecondsLeft(nowMs)},
        {"message", authorized ? "Paired" : "Enter the 3-digit code shown on the TV."},
    });
}

FakeReply StatefulTV::verifyCode(const RecordedRequest& request, qint64 nowMs) {
    const QString clientId = clientIdOf(request);
    // A token is granted to a client id, so a request without one is turned away before the code
    // is looked at.
    if (clientId.isEmpty())
        return TVReplies::failure(400, QStringLiteral("Missing client id"));
    const TVPairing::CodeCheck check =
        pairing_.checkCode(clientId, request.queryValue(QStringLiteral("code")), nowMs);
    switch (check.verdict) {
    case TVPairing::Verdict::Granted:
        // The token and its lifetime travel in headers, the token under the same header name that
        // the desktop sends back with its later requests.
        return TVReplies::success()
            .withHeader(tokenHeader.toByteArray(), check.token)
            .withHeader(expiresInHeader.toByteArray(),
                        QByteArray::number(pairing_.tokenLifetimeSec()));
    case TVPairing::Verdict::WrongCode:
        return TVReplies::failure(401, QStringLiteral("Wrong pairing code"));
    case TVPairing::Verdict::TooManyAttempts:
        return TVReplies::failure(
            429,
            QStringLiteral("Too many attempts. Try again in %1 seconds.").arg(check.retryAfterSec));
    }
    // Each case above returns. A verdict added to the enum needs its own case, because getting
    // here is undefined behaviour.
    Q_UNREACHABLE();
}

FakeReply StatefulTV::cancelPairing(const RecordedRequest& request, qint64) {
    pairing_.forget(clientIdOf(request));
    return TVReplies::success();
}

FakeReply StatefulTV::listFiles(const RecordedRequest&, qint64) {
    return FakeReply::json(library_.toJson());
}

FakeReply StatefulTV::deleteFile(const RecordedRequest& request, qint64 nowMs) {
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
        return *refusal;
    const QString name = request.queryValue(QStringLiteral("name"));
    if (!library_.file(name))
        return TVReplies::failure(404, "File not found: " + name);
    // Without this check the move would finish on a name that is gone, or would relocate a new
    // upload of the same name.
    if (moves_.isMoving(name))
        return TVReplies::failure(409, name + " is being moved");
    library_.remove(name);
    uploads_->forget(name);
    return TVReplies::success();
}

// The checks run from the caller's rights over the form of the request to the state of the TV, so
// the reply names the first obstacle: 401, then 400, then 404, then 409. The target "USB" in
// capitals already ends at 400.
FakeReply StatefulTV::moveFile(const RecordedRequest& request, qint64 nowMs) {
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
        return *refusal;
    const QString targetText = request.queryValue(QStringLiteral("target"));
    const std::optional<TVLibrary::Location> target = locationFromWire(targetText);
    if (!target)
        return TVReplies::failure(400, "Unknown target: " + targetText);
    const QString name = request.queryValue(QStringLiteral("name"));
    const std::optional<TVLibrary::File> file = library_.file(name);
    // Only videos have a location, so a subtitle gets 404 here although the library lists it.
    if (!file || !file->video)
        return TVReplies::failure(404, "Video not found: " + name);
    // One move runs at a time, whichever file it concerns.
    if (moves_.isRunning())
        return TVReplies::failure(409, QStringLiteral("Another move is in progress"));
    if (file->video->location == *target)
        return TVReplies::failure(409, name + " is already on " + TVLibrary::locationName(*target));
    if (*target == TVLibrary::Location::Usb && !library_.hasConnectedUsbDrive())
        return TVReplies::failure(409, QStringLiteral("No USB drive connected"));
    // Only starts the move; the library is not touched yet. With the default 3000 ms, a move
    // started at 1000 runs until 4000, and a later request applies the new location through
    // catchUpWithClock().
    moves_.start(name, *target, file->sizeBytes, moveDurationMs_, nowMs);
    return TVReplies::success();
}

FakeReply StatefulTV::moveStatus(const RecordedRequest&, qint64 nowMs) {
    // By now serve() has applied a finished move, so the library holds the new location before
    // this status goes out.
    return FakeReply::json(moves_.takeStatus(nowMs));
}

FakeReply StatefulTV::thumbnail(const RecordedRequest& request, qint64) {
    const QString name = request.queryValue(QStringLiteral("name"));
    const std::optional<TVLibrary::File> file = library_.file(name);
    // A file that is listed but is not a video, such as an image, gets the same 404 as an unknown
    // name.
    if (!file || !file->video)
        return TVReplies::failure(404, "Video not found: " + name);
    return FakeReply::empty().withBody(thumbnailJpeg_).withHeader("Content-Type", "image/jpeg");
}

FakeReply StatefulTV::uploadStatus(const RecordedRequest&, qint64 nowMs) {
    return uploads_->statusReply(nowMs);
}

FakeReply StatefulTV::playbackState(const RecordedRequest& request, qint64 nowMs) {
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
        return *refusal;
    return playback_.stateReply(nowMs);
}

FakeReply StatefulTV::playbackCommand(const RecordedRequest& request, qint64 nowMs) {
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
        return *refusal;
    // Runs only after the pairing check, so a refused command leaves the player as it was.
    return playback_.command(request, nowMs);
}

// A player that fetches the stream itself cannot send headers, so the stream alone also takes
// the client id and token as query items.
FakeReply StatefulTV::stream(const RecordedRequest& request, qint64 nowMs) {
    // Either way of identifying is enough, and the 401 comes only when both fail: valid query
    // items with no headers pass, and so do valid headers with no query items.
    if (!isAuthorizedByQuery(request, nowMs)) {
        if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
            return *refusal;
    }
    return media_.stream(request);
}

FakeReply StatefulTV::download(const RecordedRequest& request, qint64 nowMs) {
    // Takes headers only, so the query items that open the stream are answered with 401 here.
    if (const std::optional<FakeReply> refusal = refusalUnlessPaired(request, nowMs))
        return *refusal;
    return media_.download(request);
}
