/*
 * Tests how the model loads a TV's file listing and how the library functions hide, sort and group
 * its files into rows. The loading tests run a real request against a FakeTV: the fixture connects
 * a test model to it, a route supplies the reply, and the test reads the model's published
 * properties after the load ends, or while the TV holds the request. Several tests use that held
 * moment to switch TV, cancel, or start a second load, since late replies must not overwrite newer
 * state. The grouping and ordering tests call the library functions directly on lists built in
 * memory.
 */
#include "faketv/FakeTV.h"
#include "library/LibraryGrouping.h"
#include "model/Text.h"
#include "support/AwaitTask.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kFilesPath = u"/api/files"_s;

// The parameters are not in field order: time comes before size here, after it in RemoteFile. Size
// has no part in ordering, so tests use it as a tag that tells two files of one name apart.
RemoteFile file(const QString& name, const QString& kind, std::optional<qint64> time = {},
                qint64 sizeBytes = 0) {
    return {name, kind, sizeBytes, time};
}

// The size is 0 and the field before the time stays empty, as no test here looks at either.
RemoteVideo video(const QString& name, const QString& displayName, qint64 subtitleCount,
                  std::optional<qint64> time = {}) {
    return {name, displayName, 0, subtitleCount, std::nullopt, time};
}

// The fixed size of 10 is where the "#10" in the expected row texts comes from.
QJsonObject fileJson(const QString& name, const QString& kind, qint64 time) {
    return {{"name", name}, {"kind", kind}, {"sizeBytes", 10}, {"lastModifiedMs", time}};
}

// Reports one subtitle and sends no time. The 1 appears as the count field in the expected rows.
QJsonObject videoJson(const QString& name, const QString& displayName) {
    return {{"name", name}, {"displayName", displayName}, {"sizeBytes", 10}, {"subtitleCount", 1}};
}

// Just the total varies, and the tests use it to tell which storage object the model took.
QJsonObject storageJson(qint64 totalBytes) {
    return {{"usedBytes", 1}, {"totalBytes", totalBytes}, {"freeBytes", totalBytes - 1}};
}

QJsonObject usbJson(bool connected) {
    return {{"driveId", "d1"},      {"driveName", "Stick"}, {"isConnected", connected},
            {"freeBytes", 5},       {"totalBytes", 9},      {"cachedVideoCount", 0},
            {"cachedVideoBytes", 0}};
}

// A video with its subtitle, and a lone picture: two rows.
QJsonObject twoRowListing() {
    // The times 300, 200 and 100 fix the order of the file list. Three files make two rows, and
    // "Loaded 2 media item(s)" counts the rows.
    return {{"files",
             QJsonArray{fileJson("Trip.mkv", "VIDEO", 300), fileJson("Trip.srt", "SUBTITLE", 200),
                        fileJson("Map.png", "IMAGE", 100)}},
            {"videos", QJsonArray{videoJson("Trip.mkv", "Our Trip")}}};
}

// `count` files: videos with a subtitle each, newest first by half of them.
QJsonObject largeListing(int count) {
    QJsonArray files;
    QJsonArray videos;
    for (int i = 0; i < count; ++i) {
        // Integer division pairs the files: i = 0 and i = 1 both give "Holiday Part 0", first as
        // .mkv and then as .srt, so 2000 files become 1000 rows.
        const QString stem = u"Holiday Part %1"_s.arg(i / 2);
        const bool isVideo = i % 2 == 0;
        const QString name = stem + (isVideo ? u".mkv"_s : u".srt"_s);
        // Times repeat after 1000 parts: parts 999, 1999 and 2999 all get 999. The ties force the
        // order to fall back to the title.
        files.append(fileJson(name, isVideo ? u"VIDEO"_s : u"SUBTITLE"_s, (i / 2) % 1000));
        if (isVideo)
            videos.append(videoJson(name, stem));
    }
    return {{"files", files}, {"videos", videos}};
}

// Both arrays must be there even when empty; a listing without "videos" counts as undecodable.
QJsonObject emptyListing() {
    return {{"files", QJsonArray{}}, {"videos", QJsonArray{}}};
}

// A server error whose body carries its own text. The model shows that text after "Failed to fetch
// files: ".
FakeReply diskBusy() {
    return FakeReply::json(QJsonObject{{"error", "Disk busy"}}, 500);
}

// One line per row, so that a whole grouping compares and prints at once.
QString describe(const FileGroup& group) {
    // Prints members as name#size, joined by commas in the order the group holds them, so the
    // order inside a row is compared too. An empty list prints as nothing, which is why expected
    // texts can end in " | ".
    const auto names = [](const QList<RemoteFile>& files) {
        QStringList described;
        for (const RemoteFile& member : files)
            described << member.name + u'#' + QString::number(member.sizeBytes);
        return described.join(u',');
    };
    const QString videoText =
        group.video ? group.video->name + u'#' + QString::number(group.video->sizeBytes) : u"-"_s;
    // "-" stands for an absent count, so it stays distinct from a reported 0.
    const QString countText =
        group.reportedSubtitleCount ? QString::number(*group.reportedSubtitleCount) : u"-"_s;
    return QStringList{
        group.id, group.title, videoText, countText, names(group.subtitles), names(group.others)}
        .join(u" | "_s);
}

QStringList describeAll(const QList<FileGroup>& groups) {
    QStringList described;
    for (const FileGroup& group : groups)
        described << describe(group);
    return described;
}

QStringList namesOf(const QList<RemoteFile>& files) {
    QStringList names;
    for (const RemoteFile& member : files)
        names << member.name;
    return names;
}

// A fake TV that listens and a model that has it selected. The TV is declared first, so it is
// destroyed last and outlives the model that talks to it.
struct LibraryFixture {
    LibraryFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
    }
    // Waits for the load to finish, so a test sees the settled state once this returns. The
    // default token is one that nobody cancels.
    void load(bool silent, bool suppressErrors, bool trackLoading, CancellationToken cancel = {}) {
        awaitTask(t.model->loadLibrary(silent, suppressErrors, trackLoading, cancel));
    }

    FakeTV tv;
    TestModel t;
};

// Which of two values sorts first: "a", "b", or "neither" for equal keys.
template <class T, class Precedes> QString firstOf(const T& a, const T& b, Precedes precedes) {
    // Both directions are asked, because a false answer alone could mean either "after" or
    // "equal". An ordering that claimed both would show up as "a" in one call and "b" with the
    // arguments swapped.
    if (precedes(a, b))
        return u"a"_s;
    return precedes(b, a) ? u"b"_s : u"neither"_s;
}

} // namespace

class LibraryTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any test touches the settings, so the tests do not work on the user's own.
    void initTestCase() { useTemporarySettings(); }
    // Runs before each test and before each row of a table, so a row does not depend on what an
    // earlier one stored.
    void init() { clearSettings(); }

    // --- Loading ---------------------------------------------------------

    void loadFlags_data() {
        // Three independent switches are tested. silent suppresses the loading and the success
        // text, suppressErrors the failure text, and trackLoading decides whether the load touches
        // the progress flag at all. The status text starts as "before", so "before" in a later
        // column means that nothing was written.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("suppressErrors");
        QTest::addColumn<bool>("trackLoading");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("flagBefore");
        QTest::addColumn<QString>("textWhileLoading");
        QTest::addColumn<bool>("flagWhileLoading");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<bool>("flagAfter");
        const FakeReply ok = FakeReply::json(twoRowListing());
        const QString loading = u"Loading library from Living Room..."_s;
        const QString failed = u"Failed to fetch files: Disk busy"_s;
        QTest::newRow("first load of a TV") << false << false << true << ok << false << loading
                                            << true << "Loaded 2 media item(s)" << false;
        QTest::newRow("first load of a TV fails")
            << false << false << true << diskBusy() << false << loading << true << failed << false;
        // The flag is true beforehand, as if another load were running. A quiet poll must not
        // clear a flag it did not set.
        QTest::newRow("quiet poll leaves text and flag")
            << true << true << false << ok << true << "before" << true << "before" << true;
        QTest::newRow("quiet poll failure leaves text and flag")
            << true << true << false << diskBusy() << true << "before" << true << "before" << true;
        QTest::newRow("reload after delete") << false << false << false << ok << false << "before"
                                             << false << "Loaded 2 media item(s)" << false;
        QTest::newRow("reload after delete fails") << false << false << false << diskBusy() << false
                                                   << "before" << false << failed << false;
        // Zero rows are a success like any other and replace the status text with a count of 0.
        QTest::newRow("empty listing still counts")
            << false << false << false << FakeReply::json(emptyListing()) << false << "before"
            << false << "Loaded 0 media item(s)" << false;
        QTest::newRow("silent tracked load")
            << true << false << true << ok << false << "before" << true << "before" << false;
        // silent does not cover failures: the text stays "before" during the load and turns into
        // the error afterwards.
        QTest::newRow("silent load still reports failure")
            << true << false << true << diskBusy() << false << "before" << true << failed << false;
        // The failure is swallowed, so the loading text stays as it was, while the flag is cleared
        // all the same.
        QTest::newRow("loud load with quiet failure")
            << false << true << true << diskBusy() << false << loading << true << loading << false;
    }
    void loadFlags() {
        QFETCH(bool, silent);
        QFETCH(bool, suppressErrors);
        QFETCH(bool, trackLoading);
        QFETCH(FakeReply, reply);
        QFETCH(bool, flagBefore);
        QFETCH(QString, textWhileLoading);
        QFETCH(bool, flagWhileLoading);
        QFETCH(QString, textAfter);
        QFETCH(bool, flagAfter);
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, reply);
        f.t.model->setStatusMessage(u"before"_s);
        ModelTestAccess::set(f.t.model->isLibraryLoadInProgress, flagBefore);
        QString seenText;
        bool seenFlag = false;
        // The values during the load can be seen only from inside it, as load() returns after the
        // end. The arrival of the request is that moment: the load has begun and no reply has been
        // given yet.
        QObject::connect(&f.tv, &FakeTV::requestReceived, &f.tv, [&] {
            seenText = f.t.model->statusMessage();
            seenFlag = f.t.model->isLibraryLoadInProgress();
        });
        f.load(silent, suppressErrors, trackLoading);
        QCOMPARE(seenText, textWhileLoading);
        QCOMPARE(seenFlag, flagWhileLoading);
        QCOMPARE(f.t.model->statusMessage(), textAfter);
        QCOMPARE(f.t.model->isLibraryLoadInProgress(), flagAfter);
    }

    void aLoadPublishesSortedListsAndRows() {
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(twoRowListing()));
        // The flags of a background poll: silent, errors suppressed, progress flag untouched.
        f.load(true, true, false);
        QCOMPARE(namesOf(f.t.model->files()), QStringList({"Trip.mkv", "Trip.srt", "Map.png"}));
        QCOMPARE(f.t.model->videos().size(), 1);
        // A video row uses the file name as its id, while a row without a video has a prefix, as
        // in "other:Map.png". The title "Our Trip" comes from the entry in "videos", not from the
        // file.
        QCOMPARE(describeAll(f.t.model->groupedFiles()),
                 QStringList({"Trip.mkv | Our Trip | Trip.mkv#10 | 1 | Trip.srt#10 | ",
                              "other:Map.png | Map.png | - | - |  | Map.png#10"}));
        const RecordedRequest request = f.tv.requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.hasHeader("X-Yoxa-Client-Id"));
    }

    void aReloadOfAnEqualListingPublishesNothing() {
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(twoRowListing()));
        f.load(true, true, false);
        // Connected after the first load, so the list records changes from the second load
        // onwards.
        QStringList changed;
        QObject::connect(f.t.model.get(), &DwexMacModel::didChange, f.t.model.get(),
                         [&](const PublishedProperty* property) {
                             // A property is recognised by its address in the model. One that is
                             // not groupedFiles is noted as "other", so no change goes unseen.
                             changed
                                 << (property == &f.t.model->groupedFiles ? u"rows"_s : u"other"_s);
                         });
        f.load(true, true, false);
        // An equal listing must not announce any property, or views would rebuild their rows on
        // every poll.
        QCOMPARE(changed, QStringList());

        // The counter-check: a listing that lost two files must announce the rows. Without it, the
        // empty list above could also mean that the signal never arrives.
        QJsonObject renamed = twoRowListing();
        renamed["files"] = QJsonArray{fileJson("Trip.mkv", "VIDEO", 300)};
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(renamed));
        f.load(true, true, false);
        QVERIFY(changed.contains(u"rows"_s));
        QCOMPARE(f.t.model->groupedFiles().size(), 1);
    }

    // Guards the shortcut that skips an equal listing. The switch empties the rows, so when the
    // first TV sends the same listing as before, it has to be published again and not taken for
    // unchanged.
    void aTVChosenAgainShowsItsListingAgain() {
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(twoRowListing()));
        f.load(true, true, false);
        FakeTV other;
        QVERIFY(other.listen());
        f.t.switchTo(other, u"Bedroom"_s);
        QVERIFY(f.t.model->groupedFiles().isEmpty());
        f.t.switchTo(f.tv);
        f.load(true, true, false);
        QCOMPARE(f.t.model->groupedFiles().size(), 2);
    }

    void aFailedLoadKeepsTheLastListing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("404 without body")
            << FakeReply::empty(404) << "Failed to fetch files: Upload failed (HTTP 404).";
        // The reply is valid JSON, but "videos" is missing, and that gives the same message as a
        // reply that is not JSON at all.
        QTest::newRow("required field missing")
            << FakeReply::json(QJsonObject{{"files", QJsonArray{}}})
            << "Failed to fetch files: The TV's reply could not be decoded.";
        QTest::newRow("not JSON") << FakeReply::text(u"<html>oops</html>"_s)
                                  << "Failed to fetch files: The TV's reply could not be decoded.";
        QTest::newRow("connection closed")
            << FakeReply::closeWithoutReply()
            << "Failed to fetch files: The TV sent a bad server response.";
    }
    // The first listing fills each part of the library state, storage and setup hint included, so
    // that the failed second load has something to destroy. Only the status text may change.
    void aFailedLoadKeepsTheLastListing() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        LibraryFixture f;
        QJsonObject listing = twoRowListing();
        listing["internalStorage"] = storageJson(100);
        listing["usbStorage"] = usbJson(true);
        listing["usbSetupHint"] = "Plug in";
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(listing));
        f.load(false, false, false);
        const QList<FileGroup> rows = f.t.model->groupedFiles();
        f.tv.setRoute("GET", kFilesPath, reply);
        f.load(false, false, true);
        QCOMPARE(f.t.model->statusMessage(), text);
        QCOMPARE(f.t.model->files().size(), 3);
        QCOMPARE(f.t.model->groupedFiles(), rows);
        QCOMPARE(f.t.model->storage()->totalBytes, qint64(100));
        QVERIFY(f.t.model->usbStorage());
        QCOMPARE(f.t.model->usbSetupHint(), std::optional<QString>(u"Plug in"_s));
        // No target was sent; USB was derived from the connected drive and must survive the
        // failure too.
        QCOMPARE(f.t.model->preferredUploadTarget(), u"USB"_s);
        QVERIFY(!f.t.model->isLibraryLoadInProgress());
    }

    // Loud and tracked flags are passed on purpose: with no TV selected the load must end before
    // it sets the flag or the loading text, so the text shown at startup remains.
    void withoutASelectedTVNothingHappens() {
        TestModel t;
        ModelTestAccess::set(t.model->isLibraryLoadInProgress, false);
        awaitTask(t.model->loadLibrary(false, false, true));
        QVERIFY(!t.model->isLibraryLoadInProgress());
        QCOMPARE(t.model->statusMessage(), u"Searching for TVs on local network..."_s);
        QVERIFY(!t.model->thumbnailURL(u"Trip.mkv"_s));
    }

    void storageAndUploadTarget_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<qint64>("storageTotal"); // -1: none
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariant>("hint"); // null: none
        // "internalStorage" takes precedence over "storage", and each one alone is accepted. For
        // the target, an explicit value wins, then a connected drive gives USB, and otherwise it
        // is INTERNAL.
        QTest::newRow("internal storage wins")
            << QJsonObject{{"internalStorage", storageJson(100)}, {"storage", storageJson(200)}}
            << qint64(100) << "INTERNAL" << QVariant();
        QTest::newRow("storage alone") << QJsonObject{{"storage", storageJson(200)}} << qint64(200)
                                       << "INTERNAL" << QVariant();
        QTest::newRow("usb in lower case")
            << QJsonObject{{"preferredUploadTarget", "usb"}} << qint64(-1) << "USB" << QVariant();
        // The text is upper-cased and nothing more, so the blanks around it stay. The hint further
        // down is trimmed instead.
        QTest::newRow("target upper-cased, not trimmed")
            << QJsonObject{{"preferredUploadTarget", " usb "}} << qint64(-1) << " USB "
            << QVariant();
        // The drive would suggest USB, but the TV has said where uploads should go.
        QTest::newRow("explicit target beats a connected drive")
            << QJsonObject{{"preferredUploadTarget", "internal"}, {"usbStorage", usbJson(true)}}
            << qint64(-1) << "INTERNAL" << QVariant();
        QTest::newRow("no target, connected drive")
            << QJsonObject{{"usbStorage", usbJson(true)}} << qint64(-1) << "USB" << QVariant();
        QTest::newRow("no target, disconnected drive")
            << QJsonObject{{"usbStorage", usbJson(false)}} << qint64(-1) << "INTERNAL"
            << QVariant();
        QTest::newRow("hint trimmed")
            << QJsonObject{{"usbSetupHint", " Format the drive as exFAT\n"}} << qint64(-1)
            << "INTERNAL" << QVariant(u"Format the drive as exFAT"_s);
        // The hint stays present after trimming, just empty. The null QVariant of the other rows
        // stands for an absent hint, which is a different result.
        QTest::newRow("blank hint becomes empty")
            << QJsonObject{{"usbSetupHint", " \t "}} << qint64(-1) << "INTERNAL" << QVariant(u""_s);
    }
    void storageAndUploadTarget() {
        QFETCH(QJsonObject, fields);
        QFETCH(qint64, storageTotal);
        QFETCH(QString, target);
        QFETCH(QVariant, hint);
        LibraryFixture f;
        // Values left from an earlier TV must not survive a listing that lacks them.
        ModelTestAccess::set(f.t.model->storage,
                             std::optional<RemoteStorage>(RemoteStorage{1, 2, 1}));
        ModelTestAccess::set(f.t.model->usbSetupHint, std::optional<QString>(u"old"_s));
        ModelTestAccess::set(f.t.model->preferredUploadTarget, u"USB"_s);
        // The row's fields are laid over a listing that is otherwise valid, so decoding cannot
        // fail for a missing array.
        QJsonObject listing = emptyListing();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            listing[it.key()] = it.value();
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(listing));
        f.load(true, true, false);
        const auto& storage = f.t.model->storage();
        QCOMPARE(storage ? storage->totalBytes : -1, storageTotal);
        QCOMPARE(f.t.model->preferredUploadTarget(), target);
        QCOMPARE(f.t.model->usbSetupHint(),
                 hint.isNull() ? std::nullopt : std::optional<QString>(hint.toString()));
        // A disconnected drive is still published; its presence follows the field and not
        // isConnected.
        QCOMPARE(f.t.model->usbStorage().has_value(), fields.contains(u"usbStorage"_s));
    }

    // --- Replies that arrive too late ------------------------------------

    void aReplyForATVNoLongerSelectedIsDropped_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("listing") << FakeReply::json(twoRowListing());
        QTest::newRow("failure") << diskBusy();
    }
    // The model changes TV while the first one still holds the request. Its answer, be it a
    // listing or an error, then belongs to a TV nobody is looking at and must leave no trace.
    void aReplyForATVNoLongerSelectedIsDropped() {
        QFETCH(FakeReply, reply);
        LibraryFixture f;
        FakeTV other;
        QVERIFY(other.listen());
        f.tv.setRoute("GET", kFilesPath, reply);
        // What a switch to another TV leaves behind, while the TV holds the request.
        whenRequested(f.tv, kFilesPath, [&] {
            f.t.selectTV(other, u"Bedroom"_s);
            f.t.model->setStatusMessage(u"Loading library from Bedroom..."_s);
        });
        awaitTask(f.t.model->loadLibrary(false, false, true));
        // Confirms that the first TV was asked once, so what follows is about that one late reply.
        QCOMPARE(f.tv.requests().size(), 1);
        QVERIFY(f.t.model->files().isEmpty());
        QVERIFY(f.t.model->groupedFiles().isEmpty());
        QCOMPARE(f.t.model->statusMessage(), u"Loading library from Bedroom..."_s);
        // The dropped load does not clear the flag either. After a switch the flag belongs to the
        // TV now selected, whose own load may still be running.
        QVERIFY(f.t.model->isLibraryLoadInProgress());
    }

    void aLoadWhosePollingRunEndedWritesNothing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("cancelBeforehand");
        // A stalled reply never arrives, so this load can end only through the cancellation.
        QTest::newRow("cancelled in flight") << FakeReply::stall() << false;
        QTest::newRow("cancelled before it was sent") << FakeReply::json(twoRowListing()) << true;
    }
    void aLoadWhosePollingRunEndedWritesNothing() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, cancelBeforehand);
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, reply);
        CancellationToken cancel;
        // A token can be cancelled before the load or from within the request. The lambda holds a
        // copy of the token, and copies share their state, so cancelling the copy stops the load
        // that got the original.
        if (cancelBeforehand)
            cancel.cancel();
        else
            whenRequested(f.tv, kFilesPath, [cancel] { cancel.cancel(); });
        f.load(false, false, true, cancel);
        // The loading text and the flag are written before the token takes effect, even if it was
        // cancelled beforehand. After that the load writes nothing more, not even to take them
        // back.
        QCOMPARE(f.t.model->statusMessage(), u"Loading library from Living Room..."_s);
        QVERIFY(f.t.model->isLibraryLoadInProgress());
        QVERIFY(f.t.model->files().isEmpty());
        // A token cancelled in advance keeps the request from being sent at all.
        QCOMPARE(f.tv.requests().size(), cancelBeforehand ? 0 : 1);
    }

    // A poll that starts while an earlier load waits for its answer may show
    // its listing first; the earlier listing must not replace it afterwards,
    // and the earlier load still ends as a load does.
    void overlappingLoadsShowTheListingOfTheLastOne() {
        // The order of events is: a first load shows two rows; a loud load is sent and will get
        // the large listing; while the TV holds it, a quiet poll is sent and gets the small one.
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(twoRowListing()));
        f.load(true, true, false);
        const QList<FileGroup> shown = f.t.model->groupedFiles();
        // A queued reply is used up by the next request, and the requests after it get the route's
        // reply again. So the loud load gets 1000 rows and the later poll gets the two-row
        // listing.
        f.tv.enqueueReply("GET", kFilesPath, FakeReply::json(largeListing(2000)));
        // The task is created inside the callback but awaited after it, so it needs a place that
        // outlives the callback. It stays empty if the request never comes, which the check below
        // detects.
        std::optional<QCoro::Task<>> later;
        whenRequested(f.tv, kFilesPath,
                      [&] { later.emplace(f.t.model->loadLibrary(true, true, false)); });
        f.load(false, false, true);
        QVERIFY(later);
        awaitTask(std::move(*later));
        // The first load, the loud load and the poll. Fewer would mean that the two loads never
        // overlapped.
        QCOMPARE(f.tv.requests().size(), 3);
        QCOMPARE(f.t.model->groupedFiles(), shown);
        QCOMPARE(namesOf(f.t.model->files()), QStringList({"Trip.mkv", "Trip.srt", "Map.png"}));
        // The loud load's listing was dropped as outdated, yet it still clears the flag it set and
        // reports its end. This differs from a switch of TV, after which the old load writes
        // nothing.
        QVERIFY(!f.t.model->isLibraryLoadInProgress());
        QVERIFY(f.t.model->statusMessage().startsWith(u"Loaded "_s));
    }

    // The old TV sends 1000 rows and the new one two, so a mix-up is easy to see. The new TV's
    // load is started while the old one still holds its request, which leaves both loads under way
    // at the same time.
    void aListingOfAnotherTVNeverReachesTheOneSelected() {
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(largeListing(2000)));
        TVSwitch toBedroom(f.t, f.tv, kFilesPath);
        toBedroom.to.setRoute("GET", kFilesPath, FakeReply::json(twoRowListing()));
        std::optional<QCoro::Task<>> bedroomLoad;
        whenRequested(f.tv, kFilesPath,
                      [&] { bedroomLoad.emplace(f.t.model->loadLibrary(false, false, true)); });
        f.load(false, false, true);
        QVERIFY(bedroomLoad);
        awaitTask(std::move(*bedroomLoad));
        QCOMPARE(describeAll(f.t.model->groupedFiles()),
                 QStringList({"Trip.mkv | Our Trip | Trip.mkv#10 | 1 | Trip.srt#10 | ",
                              "other:Map.png | Map.png | - | - |  | Map.png#10"}));
        QCOMPARE(f.t.model->files().size(), 3);
        // Text and flag are those of Bedroom's load. The old load must not overwrite them,
        // whichever of the two ends last.
        QCOMPARE(f.t.model->statusMessage(), u"Loaded 2 media item(s)"_s);
        QVERIFY(!f.t.model->isLibraryLoadInProgress());
    }

    void aLargeListingPublishesEveryRow() {
        LibraryFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(largeListing(20000)));
        f.load(false, false, true);
        const DwexMacModel& model = *f.t.model;
        QCOMPARE(model.files().size(), 20000);
        QCOMPARE(model.videos().size(), 10000);
        QCOMPARE(model.statusMessage(), u"Loaded 10000 media item(s)"_s);
        // The published rows must equal what a direct call gives for the published lists, so the
        // way the model does its work on a large listing may not alter the result.
        QCOMPARE(model.groupedFiles(), library::groupFiles(model.files(), model.videos()));
        // The newest rows, by title within one time.
        QCOMPARE(describe(model.groupedFiles().first()),
                 u"Holiday Part 1999.mkv | Holiday Part 1999 | Holiday Part 1999.mkv#10 | 1 | "
                 "Holiday Part 1999.srt#10 | "_s);
        // Ten parts share the newest time 999: 999, 1999, 2999 up to 9999. Titles compare as text,
        // so "1999" comes first and "2999" second, while "999" lands near the end, just before
        // "9999".
        QCOMPARE(model.groupedFiles().at(1).id, u"Holiday Part 2999.mkv"_s);
    }

    // --- Hidden files ----------------------------------------------------

    void hiddenNames_data() {
        // The name is trimmed of Unicode white space first. It is hidden if nothing is left, if it
        // then begins with a dot, or if it ends in ".moving". The trimming serves the test alone;
        // the file keeps its name as sent.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blank") << " \t\n" << true;
        QTest::newRow("no-break space only") << "\u00a0" << true;
        QTest::newRow("dot") << "." << true;
        QTest::newRow("dot dot") << ".." << true;
        QTest::newRow("dot file") << ".DS_Store" << true;
        QTest::newRow("dot file after blanks") << "  .hidden" << true;
        QTest::newRow("write probe") << ".dwex_rw_probe_123" << true;
        QTest::newRow("other write probe") << ".yoxa_rw_probe_abc" << true;
        QTest::newRow("being moved") << "Trip.mkv.moving" << true;
        QTest::newRow("being moved, blank after") << "Trip.mkv.moving  " << true;
        // The blanks covered include the no-break space, the ideographic space and the line
        // separator, so trimming plain ASCII blanks would not be enough.
        QTest::newRow("being moved, ideographic space after") << "Trip.mkv.moving\u3000" << true;
        QTest::newRow("dot file after a line separator") << "\u2028.hidden" << true;
        QTest::newRow("one character between blanks") << " \tx\n " << false;
        QTest::newRow("plain video") << "Trip.mkv" << false;
        QTest::newRow("surrounding spaces") << " Trip.mkv " << false;
        QTest::newRow("dot inside") << "a..b" << false;
        // The suffix is compared with its letter case and needs its dot, unlike file kinds, which
        // match in any case.
        QTest::newRow("moving in other case") << "Trip.MOVING" << false;
        QTest::newRow("moving without dot") << "moving" << false;
        QTest::newRow("HTML and ampersand") << "<b>Tom & Jerry</b>.mkv" << false;
    }
    void hiddenNames() {
        QFETCH(QString, name);
        QFETCH(bool, hidden);
        QCOMPARE(library::isHiddenFileName(name), hidden);
    }

    void hiddenFilesReachNoListAndNoRow() {
        LibraryFixture f;
        const QString spaced = u" Trip.mkv "_s;
        const QString controls = u"Tab\there\u0001.srt"_s;
        const QString longName = QString(5000, u'x') + u".mkv"_s;
        // The hidden files carry the newest time, 9, so one that slipped through would appear at
        // the head of the list. The visible ones have 5, 4 and 3, which fixes their order.
        QJsonArray files{fileJson(spaced, "VIDEO", 5),
                         fileJson(controls, "SUBTITLE", 4),
                         fileJson(longName, "VIDEO", 3),
                         fileJson(".dwex_rw_probe_1", "OTHER", 9),
                         fileJson("Trip.srt.moving", "SUBTITLE", 9),
                         fileJson("..", "OTHER", 9),
                         fileJson("   ", "OTHER", 9)};
        f.tv.setRoute("GET", kFilesPath,
                      FakeReply::json(QJsonObject{{"files", files}, {"videos", QJsonArray{}}}));
        f.load(true, true, false);
        // Surrounding blanks, control characters and a name of over 5000 characters come through
        // unchanged. A TV knows its file by the exact name, so nothing may be tidied up.
        QCOMPARE(namesOf(f.t.model->files()), QStringList({spaced, controls, longName}));
        QStringList rowIds;
        for (const FileGroup& group : f.t.model->groupedFiles())
            rowIds << group.id;
        QCOMPARE(rowIds, QStringList({spaced, u"subtitle:"_s + controls, longName}));
    }

    // --- Grouping --------------------------------------------------------

    void groupingRules() {
        // One list covers the rules at once. The times are chosen so that each row lands in a
        // known place, and a row counts as old as its newest file: Dup.mp4 stands at 210,
        // Movie.MKV at 100, notes.txt at 0 for its missing time.
        const QList<RemoteFile> files{
            file(u"Movie.MKV"_s, u"video"_s, 100),
            file(u"movie.srt"_s, u"SUBTITLE"_s, 90),        // same stem in other case
            file(u"Extras/MOVIE.ass"_s, u"Subtitle"_s, 80), // stem of the last path part
            file(u"Movie.en.srt"_s, u"SUBTITLE"_s, 300),    // stem "movie.en": no video
            file(u"Movie.jpg"_s, u"IMAGE"_s, 70),           // an other file of the video
            file(u"Orphan.srt"_s, u"SUBTITLE"_s, 50, 5),    // two unmatched of one name
            file(u"Orphan.srt"_s, u"SUBTITLE"_s, 60, 6),
            file(u"notes.txt"_s, u"DOCUMENT"_s),    // lone other, no time
            file(u"Dup.mp4"_s, u"VIDEO"_s, 200, 1), // the later file makes the row
            file(u"Dup.mp4"_s, u"VIDEO"_s, 210, 2),
            file(u"Extra.mp4"_s, u"VIDEO"_s, 200),  // not among the videos
            file(u"Poster.png"_s, u"IMAGE"_s, 200), // same time as a video row
            file(u"movie.mp4"_s, u"VIDEO"_s, 20),   // second video of stem "movie"
        };
        // The first entry of a name wins, so Dup.mp4 is titled "Duplicate A" with a count of 4. A
        // negative count is raised to 0. Extra.mp4 has no entry and gets its file name as title
        // and no count.
        const QList<RemoteVideo> videos{
            video(u"Movie.MKV"_s, u"The Movie"_s, -3),
            video(u"Dup.mp4"_s, u"Duplicate A"_s, 4),
            video(u"Dup.mp4"_s, u"Duplicate B"_s, 7),
            video(u"movie.mp4"_s, u"movie (mp4)"_s, 1),
        };
        // Files of the stem "movie" join Movie.MKV and not movie.mp4, so a shared stem does not
        // split or repeat a subtitle. Inside a row the names are sorted without letter case, which
        // puts "Extras/MOVIE.ass" before "movie.srt". At time 200 the video row Extra.mp4 stands
        // before the picture Poster.png.
        QCOMPARE(describeAll(library::groupFiles(files, videos)),
                 QStringList({
                     "subtitle:Movie.en.srt | Movie.en.srt | - | - | Movie.en.srt#0 | ",
                     "Dup.mp4 | Duplicate A | Dup.mp4#2 | 4 |  | ",
                     "Extra.mp4 | Extra.mp4 | Extra.mp4#0 | - |  | ",
                     "other:Poster.png | Poster.png | - | - |  | Poster.png#0",
                     "Movie.MKV | The Movie | Movie.MKV#0 | 0 | Extras/MOVIE.ass#0,movie.srt#0 | "
                     "Movie.jpg#0",
                     "subtitle:Orphan.srt | Orphan.srt | - | - | Orphan.srt#5,Orphan.srt#6 | ",
                     "movie.mp4 | movie (mp4) | movie.mp4#0 | 1 |  | ",
                     "other:notes.txt | notes.txt | - | - |  | notes.txt#0",
                 }));
    }

    // groupFiles() skips hidden files by itself, without relying on the caller to filter first. As
    // .Trip.mkv is gone, Trip.srt has no video to join and becomes a row of its own.
    void groupingSkipsHiddenFilesAndKeepsNamesAsSent() {
        // The name holds a slash and an HTML entity. The stem may use just the last path part, but
        // id and title keep the whole name, unescaped.
        const QString html = u"<script>&amp;</script>.srt"_s;
        const QList<RemoteFile> files{file(u".Trip.mkv"_s, u"VIDEO"_s, 9),
                                      file(u"Trip.srt"_s, u"SUBTITLE"_s, 8),
                                      file(html, u"SUBTITLE"_s, 7)};
        QCOMPARE(describeAll(library::groupFiles(files, {})),
                 QStringList({"subtitle:Trip.srt | Trip.srt | - | - | Trip.srt#0 | ",
                              "subtitle:" + html + " | " + html + " | - | - | " + html + "#0 | "}));
    }

    void kindsInAnyLetterCase_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("rowId");
        QTest::newRow("VIDEO") << "VIDEO"
                               << "Clip.mp4";
        QTest::newRow("Video") << "Video"
                               << "Clip.mp4";
        // The kind is upper-cased before comparing, and the dotless i upper-cases to a plain I. A
        // case-folding comparison would keep the two letters apart and reject this kind.
        QTest::newRow("dotless i upper-cases to VIDEO") << "v\u0131deo"
                                                        << "Clip.mp4";
        QTest::newRow("subtitle") << "subtitle"
                                  << "subtitle:Clip.mp4";
        QTest::newRow("empty kind") << ""
                                    << "other:Clip.mp4";
        // The whole word has to match; a kind that merely begins with VIDEO is an other file.
        QTest::newRow("VIDEOS") << "VIDEOS"
                                << "other:Clip.mp4";
    }
    void kindsInAnyLetterCase() {
        QFETCH(QString, kind);
        QFETCH(QString, rowId);
        const QList<FileGroup> rows = library::groupFiles({file(u"Clip.mp4"_s, kind)}, {});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, rowId);
    }

    // A stem is what links a subtitle to its video: the last path part without its last extension,
    // lower-cased and with accents composed.
    void fileStems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::newRow("last extension only") << "Movie.en.srt"
                                             << "movie.en";
        QTest::newRow("path parts dropped") << "Shows/S01/Pilot.MKV"
                                            << "pilot";
        // The folder has to go before the extension is looked for. Cutting at the last dot of the
        // whole path would leave "dir".
        QTest::newRow("dot in a folder") << "dir.v2/clip"
                                         << "clip";
        QTest::newRow("no extension") << "README"
                                      << "readme";
        QTest::newRow("trailing dot") << "movie."
                                      << "movie";
        QTest::newRow("accented capital") << "\u00c9COLE.srt"
                                          << "\u00e9cole";
        // A letter followed by a combining accent becomes the single composed character, so both
        // spellings give one stem.
        QTest::newRow("decomposed accent composes") << "Cafe\u0301.srt"
                                                    << "caf\u00e9";
        // This character takes two UTF-16 units, so lower-casing has to work on whole code points
        // and not on single units.
        QTest::newRow("beyond the BMP") << "\U00010400.srt"
                                        << "\U00010428";
    }
    void fileStems() {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QCOMPARE(library::fileStem(name), stem);
    }

    // The two names differ in letter case and in how the accent is written. Both reduce to the
    // same stem, so they share one row.
    void aDecomposedSubtitleJoinsItsComposedVideo() {
        const QList<FileGroup> rows = library::groupFiles(
            {file(u"Caf\u00e9.mkv"_s, u"VIDEO"_s), file(u"CAFE\u0301.srt"_s, u"SUBTITLE"_s)}, {});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().subtitles.size(), 1);
    }

    void buildReportsTheCountOnlyForAKnownVideo() {
        // Counts are looked up by the name of the row's video file.
        const QHash<QString, qint64> counts{{u"A.mkv"_s, 2}};
        library::GroupBuilder known{u"A.mkv"_s, u"A"_s, file(u"A.mkv"_s, u"VIDEO"_s), {}, {}};
        library::GroupBuilder unknown{u"B.mkv"_s, u"B"_s, file(u"B.mkv"_s, u"VIDEO"_s), {}, {}};
        // The title "A.mkv" would be found in the counts, but this row has no video. It must still
        // get no count, as the lookup belongs to a video and not to a title.
        library::GroupBuilder lone{
            u"subtitle:A.mkv"_s,
            u"A.mkv"_s,
            std::nullopt,
            {file(u"b.srt"_s, u"SUBTITLE"_s), file(u"A.srt"_s, u"SUBTITLE"_s)},
            {}};
        // build() is called on a moved builder and uses it up, so each builder is built once. The
        // counts are shared by all three calls and stay unchanged.
        QCOMPARE(std::move(known).build(counts).reportedSubtitleCount, std::optional<qint64>(2));
        QCOMPARE(std::move(unknown).build(counts).reportedSubtitleCount, std::nullopt);
        // Kept in a variable because two checks need the row and the builder cannot be built
        // again.
        const FileGroup loneRow = std::move(lone).build(counts);
        QCOMPARE(loneRow.reportedSubtitleCount, std::nullopt);
        QCOMPARE(namesOf(loneRow.subtitles), QStringList({"A.srt", "b.srt"}));
    }

    // --- Orders ----------------------------------------------------------

    void fileOrder_data() {
        // Newer files come first, a missing time counts as 0, and ties go by the lower-cased,
        // composed name. The last column names the side that sorts first, "a" or "b", not the
        // file.
        QTest::addColumn<QString>("nameA");
        QTest::addColumn<QVariant>("timeA"); // null: absent
        QTest::addColumn<QString>("nameB");
        QTest::addColumn<QVariant>("timeB");
        QTest::addColumn<QString>("first");
        QTest::newRow("newer first") << "a" << QVariant(1) << "b" << QVariant(2) << "b";
        // 0 is newer than -5, so the file without a time comes first.
        QTest::newRow("absent time counts as 0") << "a" << QVariant() << "b" << QVariant(-5) << "a";
        // The times tie at 0, so the names decide, and side B holds the name "a".
        QTest::newRow("absent equals 0, then by name")
            << "b" << QVariant() << "a" << QVariant(0) << "b";
        QTest::newRow("names ignore case")
            << "Banana" << QVariant() << "apple" << QVariant() << "b";
        QTest::newRow("case alone is equal")
            << "Movie" << QVariant() << "mOVIE" << QVariant() << "neither";
        QTest::newRow("decomposed equals composed")
            << "Cafe\u0301" << QVariant() << "Caf\u00e9" << QVariant() << "neither";
        // Once composed, the accented letter is U+00E9 and sorts after "f". Left decomposed, it
        // would compare as a plain "e" and come before.
        QTest::newRow("composed accent sorts after f")
            << "Cafe\u0301" << QVariant() << "Caff" << QVariant() << "b";
        // Names compare by code point. By UTF-16 unit the emoji would come first, as its leading
        // surrogate is smaller than U+FF21.
        QTest::newRow("beyond the BMP after the BMP")
            << "\U0001F3AC" << QVariant() << "\uFF21" << QVariant() << "b";
        QTest::newRow("accented capitals lower-case")
            << "\u00c9mile" << QVariant() << "\u00e9lan" << QVariant() << "b";
        QTest::newRow("Kelvin sign lower-cases to k")
            << "\u212Aelvin" << QVariant() << "kelvin" << QVariant() << "neither";
        // It becomes "i" plus a combining dot, which is longer than the plain "i" and so sorts
        // after it.
        QTest::newRow("dotted capital I lower-cases to two characters")
            << "\u0130" << QVariant() << "i" << QVariant() << "b";
    }
    void fileOrder() {
        QFETCH(QString, nameA);
        QFETCH(QVariant, timeA);
        QFETCH(QString, nameB);
        QFETCH(QVariant, timeB);
        QFETCH(QString, first);
        // Turns the table's null into an absent time, so that a missing time and a time of 0
        // remain different inputs.
        const auto time = [](const QVariant& value) {
            return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
        };
        const RemoteFile a = file(nameA, u"OTHER"_s, time(timeA));
        const RemoteFile b = file(nameB, u"OTHER"_s, time(timeB));
        QCOMPARE(firstOf(a, b, library::remoteFilePrecedes), first);
        // The sort agrees with the comparison, and keeps equal names in their order.
        QCOMPARE(namesOf(library::visibleFilesInOrder({a, b})),
                 first == u"b" ? QStringList({nameB, nameA}) : QStringList({nameA, nameB}));
        // The same pair goes in the other way round. For "neither" both calls must return the
        // order they were given, which an unstable sort could not pass by luck in both.
        QCOMPARE(namesOf(library::visibleFilesInOrder({b, a})),
                 first == u"a" ? QStringList({nameA, nameB}) : QStringList({nameB, nameA}));
    }

    // The sort keys are made once per element, by a faster road than
    // text::lowercased; they must order exactly as the text rules do.
    void sortKeysAgreeWithTheTextRules() {
        // The list gathers names where a shortcut could go wrong: composed and decomposed accents,
        // two accents in either order, letters that grow when lower-cased, characters outside the
        // BMP, and the empty name.
        const QStringList names{
            u"Movie"_s,
            u"movie"_s,
            u"Caf\u00e9"_s,
            u"Cafe\u0301"_s,
            u"CAFE\u0301 Noir"_s,
            u"caff"_s,
            u"\u00c9cole"_s,
            u"e\u0301cole"_s,
            u"\u212A"_s,
            u"k"_s,
            u"\u0130stanbul"_s,
            u"istanbul"_s,
            u"\U0001F3AC"_s,
            u"\uFF21"_s,
            u"\U00010400"_s,
            u"\U00010428"_s,
            u"Stra\u00dfe"_s,
            u"STRASSE"_s,
            u"\u039F\u0394\u039F\u03A3"_s,
            u"a\u0301\u0323"_s,
            u"a\u0323\u0301"_s,
            u"\u1E05"_s,
            u""_s,
            u"x/y.z"_s,
            u"\u6771\u4eac"_s,
            u"A\u030A"_s,
            u"\u00c5"_s,
        };
        // Runs over all ordered pairs, 27 times 27. Each two names are therefore compared both
        // ways, and each name with itself, where neither may come first.
        for (const QString& a : names) {
            for (const QString& b : names) {
                const bool expected = text::precedes(text::lowercased(a), text::lowercased(b));
                // Neither file has a time, so they tie there and the name alone decides.
                const bool actual =
                    library::remoteFilePrecedes(file(a, u"OTHER"_s), file(b, u"OTHER"_s));
                QVERIFY2(actual == expected, qPrintable(a + u" / "_s + b));
            }
        }
    }

    // File names and display names run in opposite directions: z.mkv is "Alpha" and a.mkv is
    // "beta". Sorting by file name would therefore fail here. The newer "Zulu" still comes first,
    // as time outranks the name.
    void videoOrderUsesTheDisplayName() {
        const RemoteVideo a = video(u"z.mkv"_s, u"Alpha"_s, 0, 5);
        const RemoteVideo b = video(u"a.mkv"_s, u"beta"_s, 0, 5);
        const RemoteVideo newer = video(u"n.mkv"_s, u"Zulu"_s, 0, 6);
        QCOMPARE(firstOf(a, b, library::remoteVideoPrecedes), u"a"_s);
        QCOMPARE(firstOf(a, newer, library::remoteVideoPrecedes), u"b"_s);
        QStringList order;
        for (const RemoteVideo& sorted : library::videosInOrder({b, a, newer}))
            order << sorted.displayName;
        QCOMPARE(order, QStringList({"Zulu", "Alpha", "beta"}));
    }

    void rowOrder_data() {
        QTest::addColumn<qint64>("timeA");
        QTest::addColumn<bool>("videoA");
        QTest::addColumn<QString>("titleA");
        QTest::addColumn<qint64>("timeB");
        QTest::addColumn<bool>("videoB");
        QTest::addColumn<QString>("titleB");
        QTest::addColumn<QString>("first");
        // Time outranks the type of row: a newer row without a video comes before an older video
        // row.
        QTest::newRow("newest file first") << qint64(1) << true << "a" << qint64(2) << false << "b"
                                           << "b";
        QTest::newRow("video rows first at equal times")
            << qint64(5) << false << "a" << qint64(5) << true << "b"
            << "b";
        QTest::newRow("then by lower-cased title")
            << qint64(5) << true << "beta" << qint64(5) << true << "Alpha"
            << "b";
        QTest::newRow("equal keys") << qint64(5) << true << "Same" << qint64(5) << true << "same"
                                    << "neither";
    }
    void rowOrder() {
        QFETCH(qint64, timeA);
        QFETCH(bool, videoA);
        QFETCH(QString, titleA);
        QFETCH(qint64, timeB);
        QFETCH(bool, videoB);
        QFETCH(QString, titleB);
        QFETCH(QString, first);
        // Builds a row with a single file, so the file's time is the row's time. The kind is VIDEO
        // in both cases; what makes a video row is the filled video field and not the kind of a
        // member.
        const auto row = [](qint64 time, bool hasVideo, const QString& title) {
            FileGroup group{.id = title, .title = title};
            const RemoteFile member = file(title, u"VIDEO"_s, time);
            if (hasVideo)
                group.video = member;
            else
                group.others = {member};
            return group;
        };
        QCOMPARE(firstOf(row(timeA, videoA, titleA), row(timeB, videoB, titleB),
                         library::fileGroupPrecedes),
                 first);
    }

    // --- Thumbnails ------------------------------------------------------

    void thumbnailURL_data() {
        QTest::addColumn<bool>("withToken");
        QTest::newRow("paired") << true;
        QTest::newRow("no token stored") << false;
    }
    void thumbnailURL() {
        QFETCH(bool, withToken);
        LibraryFixture f;
        // The token is stored for this TV's base URL before the thumbnail URL is asked for.
        if (withToken)
            ModelTestAccess::storeAuthToken(*f.t.model, u"tok+1"_s, 600, f.t.baseURL());
        // The name holds a space, an ampersand and a plus sign. Left bare in a query, "&" would
        // end the value and "+" may be read as a space, so they must be sent as %20, %26 and %2B.
        const auto url = f.t.model->thumbnailURL(u"Tom & Jerry+1.mkv"_s);
        QVERIFY(url);
        QCOMPARE(url->host(), f.tv.baseUrl().host());
        QCOMPARE(url->port(), f.tv.baseUrl().port());
        QCOMPARE(url->path(), u"/api/thumbnail"_s);
        QString expected = u"name=Tom%20%26%20Jerry%2B1.mkv&clientId="_s +
                           ModelTestAccess::controlClientId(*f.t.model);
        // Without a token the parameter is left out altogether and not sent empty. With one, it
        // comes last and is escaped like the name.
        if (withToken)
            expected += u"&authToken=tok%2B1"_s;
        // Compared in fully encoded form, because a decoded query would hide whether the
        // characters had been escaped.
        QCOMPARE(url->query(QUrl::FullyEncoded), expected);
    }
};

// No GUI application is created, so loading and grouping have to work with a QCoreApplication
// alone.
QTEST_GUILESS_MAIN(LibraryTest)
#include "test_library.moc"
