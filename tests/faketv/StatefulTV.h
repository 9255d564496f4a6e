#pragma once

#include "FakeTV.h"
#include "TVLibrary.h"
#include "TVMedia.h"
#include "TVMoves.h"
#include "TVPairing.h"
#include "TVPlayback.h"
#include "TVUploads.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A TV with state on top of the fake server: it pairs desktops by code and token, lists a
// library that deletes, moves and uploads change, runs moves by its clock, serves thumbnails,
// stores uploads on disk (TVUploads), plays videos on its own player (TVPlayback), and streams and
// hands out its files (TVMedia). For people trying the desktop (the faketv program) and for
// end-to-end tests.
//
//     FakeTV server;
//     qint64 nowMs = 1'700'000'000'000;
//     StatefulTV::Config config;
//     config.pairingCode = "123";
//     config.clock = [&nowMs] { return nowMs; };
//     StatefulTV tv(server, std::move(config));
//
// Its routes are removed when it goes, so either of the two may outlive the other.
class StatefulTV {
public:
    // Milliseconds since 1970.
    using Clock = std::function<qint64()>;

    struct Config {
        QString name = QStringLiteral("Living Room TV");
        QString pairingCode; // empty: three random digits
        qint64 tokenLifetimeSec = 3600;
        qint64 codeValiditySec = 300;
        qint64 moveDurationMs = 3000;
        TVLibrary library = TVLibrary::demo();
        Clock clock; // empty: the system clock
        // Where uploads are stored; empty: a temporary directory of the TV's own, removed with
        // it.
        QString storageDir;
        // Files on disk that the stream and the download send under these library names, for
        // playing real media; a name the library lacks joins it.
        QHash<QString, QString> mediaFiles;
        // The lengths of these videos on the TV's player; others last
        // TVPlayback::defaultDurationMs.
        QHash<QString, qint64> videoDurationsMs;
    };

    StatefulTV(FakeTV& server, Config config);
    ~StatefulTV();

    StatefulTV(const StatefulTV&) = delete;
    StatefulTV& operator=(const StatefulTV&) = delete;

    const QString& pairingCode() const { return pairing_.code(); }
    // The move status answers with these, one per request and then the last one again, in
    // place of the moves' own; an empty list ends the script.
    void scriptMoveStatuses(QList<QJsonObject> statuses);
    // What it stored and received, and the failures scripted for the next uploads.
    TVUploads& uploads() { return *uploads_; }
    const TVUploads& uploads() const { return *uploads_; }
    // The player, with the script for its state.
    TVPlayback& playback() { return playback_; }
    // How the stream and the download send the files.
    TVMedia& media() { return media_; }

private:
    using Handler = FakeReply (StatefulTV::*)(const RecordedRequest& request, qint64 nowMs);
    struct Endpoint {
        QByteArray method;
        QString path;
        Handler handler;
    };
    // Each of them goes through serve(), so that all see the one library at the one time.
    static const QList<Endpoint>& endpoints();
    // The endpoints whose bodies are planned once their heads have come; all need a paired
    // desktop.
    using Planner = BodyPlan (TVUploads::*)(const RecordedRequest& head, qint64 nowMs);
    struct PlannedEndpoint {
        QByteArray method;
        QString path;
        Planner planner;
    };
    static const QList<PlannedEndpoint>& plannedEndpoints();

    qint64 catchUpWithClock();
    FakeReply serve(Handler handler, const RecordedRequest& request);
    BodyPlan plan(Planner planner, const RecordedRequest& head);
    std::optional<FakeReply> refusalUnlessPaired(const RecordedRequest& request,
                                                 qint64 nowMs) const;
    bool isAuthorizedByQuery(const RecordedRequest& request, qint64 nowMs) const;

    FakeReply deviceInfo(const RecordedRequest& request, qint64 nowMs);
    FakeReply pairingStatus(const RecordedRequest& request, qint64 nowMs);
    FakeReply verifyCode(const RecordedRequest& request, qint64 nowMs);
    FakeReply cancelPairing(const RecordedRequest& request, qint64 nowMs);
    FakeReply listFiles(const RecordedRequest& request, qint64 nowMs);
    FakeReply deleteFile(const RecordedRequest& request, qint64 nowMs);
    FakeReply moveFile(const RecordedRequest& request, qint64 nowMs);
    FakeReply moveStatus(const RecordedRequest& request, qint64 nowMs);
    FakeReply thumbnail(const RecordedRequest& request, qint64 nowMs);
    FakeReply uploadStatus(const RecordedRequest& request, qint64 nowMs);
    FakeReply playbackState(const RecordedRequest& request, qint64 nowMs);
    FakeReply playbackCommand(const RecordedRequest& request, qint64 nowMs);
    FakeReply stream(const RecordedRequest& request, qint64 nowMs);
    FakeReply download(const RecordedRequest& request, qint64 nowMs);

    const QPointer<FakeTV> server_;
    const Clock clock_;
    const QString name_;
    const QString serverInstanceId_;
    const qint64 moveDurationMs_;
    const QByteArray thumbnailJpeg_;
    TVPairing pairing_;
    TVLibrary library_;
    TVMoves moves_;
    const std::shared_ptr<TVUploads> uploads_;
    TVMedia media_;
    TVPlayback playback_;
};
