/*
 * Checks how JSON bodies become records and when they are refused. A body decodes completely or
 * throws RequestError; required keys, exact types and the 64-bit range are enforced, while absent
 * or null optional fields take defaults and unknown keys are skipped. Broken bodies go through a
 * table of decoders chosen by record name, and good ones are compared with whole expected records.
 * The last test decodes each listing along two routes, from one parsed tree and through
 * decodeJsonRecord, and requires the same outcome from both.
 */
#include "client/FilesResponse.h"
#include "client/JsonObjectReader.h"
#include "client/MoveStatusResponse.h"
#include "client/PairingStatusResponse.h"
#include "client/PlaybackResponse.h"
#include "client/RemoteDeviceInfo.h"
#include "client/RequestError.h"
#include "client/ServerErrorPayload.h"
#include "client/UploadStatusResponse.h"
#include "client/UploadSuccessPayload.h"

#include <QTest>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using Decoder = std::function<void(const QByteArray&)>;

// Hides the record type behind one function signature, so that different records fit in one table.
// The decoded value is dropped: callers look only at whether it throws.
template <class T> Decoder decoderOf() {
    return [](const QByteArray& body) { decodeJsonRecord<T>(body); };
}

// Each table row names the record it decodes its body as.
Decoder decoderNamed(const QString& record) {
    // Built on the first call and shared by later ones. A name that is not in the table gives an
    // empty function, which the caller has to check before calling it.
    static const QHash<QString, Decoder> decoders{
        {u"RemoteFile"_s, decoderOf<RemoteFile>()},
        {u"FilesResponse"_s, decoderOf<FilesResponse>()},
        {u"RemoteDeviceInfo"_s, decoderOf<RemoteDeviceInfo>()},
        {u"PlaybackResponse"_s, decoderOf<PlaybackResponse>()},
        {u"MoveStatusResponse"_s, decoderOf<MoveStatusResponse>()},
        {u"UploadStatusResponse"_s, decoderOf<UploadStatusResponse>()},
        {u"PairingStatusResponse"_s, decoderOf<PairingStatusResponse>()},
        {u"optional UploadStatusResponse"_s,
         [](const QByteArray& body) { decodeOptionalJsonRecord<UploadStatusResponse>(body); }},
    };
    return decoders.value(record);
}

// Whether decoding throws exactly the "could not decode" error; any other outcome,
// success included, is a fault.
bool failsToDecode(const Decoder& decode, const QByteArray& body) {
    try {
        decode(body);
    } catch (const RequestError& error) {
        // A RequestError of another kind, such as one for a failed connection, would not count as
        // a decoding failure.
        return error.kind() == RequestError::Kind::CouldNotDecode;
    }
    // Reached only when decode returned normally, that is, when the body was accepted.
    return false;
}

// The listing as decoded from one tree of the whole body; none when it fails.
std::optional<FilesResponse> wholeListing(const QByteArray& body) {
    try {
        // Parses the complete body first and reads the record from that tree, which makes this the
        // reference for listingInParts.
        return FilesResponse::fromJson(JsonObjectReader(parseJsonObjectBody(body)));
    } catch (const RequestError&) {
        return std::nullopt;
    }
}

// Takes the route that callers of decodeJsonRecord take. Failure becomes nullopt here as well, so
// the two results can be compared directly.
std::optional<FilesResponse> listingInParts(const QByteArray& body) {
    try {
        return decodeJsonRecord<FilesResponse>(body);
    } catch (const RequestError&) {
        return std::nullopt;
    }
}

// Holds just the required playback fields. playbackDefaults relies on the closing brace being the
// last byte.
const QByteArray playingBody = R"({"isPlaying":true,"positionMs":1500,"durationMs":60000})";

} // namespace

class WireRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void brokenBodiesFailAsAWhole_data();
    void brokenBodiesFailAsAWhole();
    void int64AcceptsWholeNumbersInRange_data();
    void int64AcceptsWholeNumbersInRange();
    void playbackDefaults_data();
    void playbackDefaults();
    void playbackWithTracks();
    void remoteFileWithoutModificationTime_data();
    void remoteFileWithoutModificationTime();
    void extraKeysAreIgnored();
    void fullLibraryListing();
    void pairingStatusWithOnlyAuthorized();
    void emptyDeviceInfo();
    void statusRecords();
    void errorAndUploadPayloads();
    void nonAsciiTextSurvives();
    void optionalRecordBody_data();
    void optionalRecordBody();
    void listingReadInPartsAsWhole_data();
    void listingReadInPartsAsWhole();
};

void WireRecordsTest::brokenBodiesFailAsAWhole_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("body");

    const QString file = u"RemoteFile"_s;
    const QString files = u"FilesResponse"_s;
    const QString playback = u"PlaybackResponse"_s;

    // Bodies that are not one JSON object.
    QTest::newRow("empty body") << file << QByteArray();
    QTest::newRow("only white space") << file << QByteArray(" \n ");
    QTest::newRow("truncated object") << file << QByteArray(R"({"name":"a")");
    QTest::newRow("top-level array") << files << QByteArray("[]");
    QTest::newRow("top-level string") << file << QByteArray(R"("a.mp4")");
    QTest::newRow("top-level number") << file << QByteArray("42");
    // Only decodeOptionalJsonRecord reads null as "no record".
    QTest::newRow("null for a record that is not optional") << file << QByteArray("null");
    // The object is a complete RemoteFile, so the trailing x alone makes the body fail.
    QTest::newRow("garbage after the object")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":1} x)");
    // This record has no required fields and a single {} would decode, so the failure comes from
    // the second object.
    QTest::newRow("two objects") << u"RemoteDeviceInfo"_s << QByteArray("{}{}");

    // Text that is not Unicode.
    QTest::newRow("invalid UTF-8 byte")
        << file << QByteArray("{\"name\":\"a\xff.mp4\",\"kind\":\"VIDEO\",\"sizeBytes\":1}");
    // C0 AF spells the slash, 2F, in two bytes where one is enough; UTF-8 forbids such longer
    // forms.
    QTest::newRow("overlong UTF-8 slash")
        << file << QByteArray("{\"name\":\"a\xc0\xaf\",\"kind\":\"VIDEO\",\"sizeBytes\":1}");
    // ED A0 80 works out to U+D800, half of a surrogate pair, which UTF-8 may not encode.
    QTest::newRow("UTF-8 encoded surrogate")
        << file << QByteArray("{\"name\":\"a\xed\xa0\x80\",\"kind\":\"VIDEO\",\"sizeBytes\":1}");
    // Being optional does not excuse bad bytes: the body fails instead of leaving the field unset.
    QTest::newRow("invalid UTF-8 in an optional field")
        << u"RemoteDeviceInfo"_s << QByteArray("{\"deviceModel\":\"X\xfe\"}");
    // The raw string hands the backslash to the parser. The escape is well formed, but no second
    // half of the pair follows.
    QTest::newRow("lone surrogate escape")
        << file << QByteArray(R"({"name":"a\ud800.mp4","kind":"VIDEO","sizeBytes":1})");

    // Required fields.
    QTest::newRow("playback without isPlaying")
        << playback << QByteArray(R"({"positionMs":0,"durationMs":0})");
    // For a required field, null is as bad as leaving it out.
    QTest::newRow("playback with null positionMs")
        << playback << QByteArray(R"({"isPlaying":false,"positionMs":null,"durationMs":0})");
    // Types are not converted: the text "0" is no number, and in the next row 1 is no boolean.
    QTest::newRow("playback position as text")
        << playback << QByteArray(R"({"isPlaying":false,"positionMs":"0","durationMs":0})");
    QTest::newRow("playing flag as number")
        << playback << QByteArray(R"({"isPlaying":1,"positionMs":0,"durationMs":0})");
    // Both arrays are required even when they have nothing to list.
    QTest::newRow("library without files") << files << QByteArray(R"({"videos":[]})");
    QTest::newRow("library without videos") << files << QByteArray(R"({"files":[]})");
    QTest::newRow("library files as object") << files << QByteArray(R"({"files":{},"videos":[]})");
    // The first file is valid. One incomplete element fails the whole listing; it is not skipped.
    QTest::newRow("one file without sizeBytes")
        << files
        << QByteArray(R"({"files":[{"name":"a.mp4","kind":"VIDEO","sizeBytes":1},)"
                      R"({"name":"a.srt","kind":"SUBTITLE"}],"videos":[]})");
    QTest::newRow("one file that is not an object")
        << files
        << QByteArray(R"({"files":[{"name":"a","kind":"VIDEO","sizeBytes":1},7],)"
                      R"("videos":[]})");
    // A count must be whole; 0.5 is neither rounded nor cut down to 0.
    QTest::newRow("video with fractional subtitleCount")
        << files
        << QByteArray(R"({"files":[],"videos":[{"name":"a","displayName":"A",)"
                      R"("sizeBytes":1,"subtitleCount":0.5}]})");
    // The USB record may be missing altogether, but once present it needs all its required fields.
    QTest::newRow("USB storage without isConnected")
        << files
        << QByteArray(R"({"files":[],"videos":[],"usbStorage":{"driveId":"d",)"
                      R"("driveName":"D","freeBytes":1,"totalBytes":2,)"
                      R"("cachedVideoCount":0,"cachedVideoBytes":0}})");
    // Keys match by exact case, so "Name" leaves the required name missing.
    QTest::newRow("key of other letter case")
        << file << QByteArray(R"({"Name":"a","kind":"VIDEO","sizeBytes":1})");
    QTest::newRow("text field as number")
        << file << QByteArray(R"({"name":5,"kind":"VIDEO","sizeBytes":1})");
    QTest::newRow("move status without message")
        << u"MoveStatusResponse"_s
        << QByteArray(R"({"state":"MOVING","fileName":"a","movedBytes":1,"totalBytes":2,)"
                      R"("updatedAtMs":3})");
    // The empty message counts as present; the failure comes from the missing time.
    QTest::newRow("upload status without updatedAtMs")
        << u"UploadStatusResponse"_s
        << QByteArray(R"({"state":"COMPLETED","fileName":"a","receivedBytes":1,)"
                      R"("totalBytes":1,"message":""})");
    QTest::newRow("pairing status without authorized")
        << u"PairingStatusResponse"_s << QByteArray(R"({"requiresPairing":true})");

    // Int64 values that are not whole or do not fit.
    QTest::newRow("fractional sizeBytes")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":1.5})");
    // This is 2^63, one more than the largest qint64.
    QTest::newRow("sizeBytes one above the range")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":9223372036854775808})");
    // Below the range the parser's doubles are 2048 apart; this is the first one after -2^63.
    QTest::newRow("sizeBytes below the range")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":-9223372036854777856})");
    // The fraction part makes the parser read a double, and the nearest double is 2^63, just out
    // of range. The same digits without ".0" stay an integer and decode exactly.
    QTest::newRow("largest with a fraction part")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":9223372036854775807.0})");
    // The range has to be checked before converting: in C++ the conversion of a double this large
    // to an integer is undefined.
    QTest::newRow("sizeBytes far out of range")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":1e300})");

    // Optional fields of the wrong type.
    QTest::newRow("lastModifiedMs as text")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":1,"lastModifiedMs":"x"})");
    // An optional field may be absent or null, but a value that is present must have the right
    // type and be whole.
    QTest::newRow("fractional lastModifiedMs")
        << file << QByteArray(R"({"name":"a","kind":"VIDEO","sizeBytes":1,"lastModifiedMs":2.5})");
    QTest::newRow("playbackSpeed as text")
        << playback
        << QByteArray(R"({"isPlaying":true,"positionMs":0,"durationMs":0,)"
                      R"("playbackSpeed":"1.5"})");
    QTest::newRow("subtitleTracks as object")
        << playback
        << QByteArray(R"({"isPlaying":true,"positionMs":0,"durationMs":0,)"
                      R"("subtitleTracks":{}})");
    // Track arrays follow the same rule as files: one incomplete element fails the whole playback.
    QTest::newRow("one audio track without selected")
        << playback
        << QByteArray(R"({"isPlaying":true,"positionMs":0,"durationMs":0,)"
                      R"("audioTracks":[{"id":"1","label":"English"}]})");
    QTest::newRow("storage as array")
        << files << QByteArray(R"({"files":[],"videos":[],"storage":[]})");
    QTest::newRow("requiresPairing as text")
        << u"PairingStatusResponse"_s
        << QByteArray(R"({"authorized":false,"requiresPairing":"yes"})");
    QTest::newRow("fractional apiVersion")
        << u"RemoteDeviceInfo"_s << QByteArray(R"({"apiVersion":1.5})");
    QTest::newRow("appInForeground as text")
        << u"RemoteDeviceInfo"_s << QByteArray(R"({"appInForeground":"true"})");

    // An optional record still has to be a record when it is not null.
    QTest::newRow("optional record as array")
        << u"optional UploadStatusResponse"_s << QByteArray("[null]");
    QTest::newRow("optional record misspelt null")
        << u"optional UploadStatusResponse"_s << QByteArray("nul");
    // JSON literals are lower case, so this is not the null that means "no record".
    QTest::newRow("optional record null in capitals")
        << u"optional UploadStatusResponse"_s << QByteArray("NULL");
    QTest::newRow("optional record null with garbage")
        << u"optional UploadStatusResponse"_s << QByteArray("null x");
    // An empty body does not stand for null, even where the record is optional.
    QTest::newRow("optional record empty body")
        << u"optional UploadStatusResponse"_s << QByteArray();
}

void WireRecordsTest::brokenBodiesFailAsAWhole() {
    QFETCH(QString, record);
    QFETCH(QByteArray, body);
    const Decoder decode = decoderNamed(record);
    // Catches a mistyped record name in the table and reports it; calling an empty function would
    // throw an unrelated exception.
    QVERIFY2(decode, qPrintable(record));
    QVERIFY(failsToDecode(decode, body));
}

void WireRecordsTest::int64AcceptsWholeNumbersInRange_data() {
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<qint64>("expected");

    // Both ends of the range are written as plain integers, which the parser keeps exact.
    QTest::newRow("largest") << QByteArray("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << QByteArray("-9223372036854775808")
                              << std::numeric_limits<qint64>::min();
    // This is 2^53 + 1, which no double can hold. Passing through one would give 9007199254740992.
    QTest::newRow("above 2^53 stays exact")
        << QByteArray("9007199254740993") << qint64(9007199254740993);
    // An exponent or a ".0" is accepted as long as the value itself is whole.
    QTest::newRow("exponent") << QByteArray("1e3") << qint64(1000);
    QTest::newRow("whole with a fraction part") << QByteArray("42.0") << qint64(42);
    QTest::newRow("negative") << QByteArray("-1") << qint64(-1);
    // qint64 has no negative zero, so the sign disappears.
    QTest::newRow("negative zero") << QByteArray("-0") << qint64(0);
}

void WireRecordsTest::int64AcceptsWholeNumbersInRange() {
    QFETCH(QByteArray, literal);
    QFETCH(qint64, expected);

    // The literal goes in without quotes, so "1e3" gives "sizeBytes":1e3 and the parser sees a
    // number, not text.
    const QByteArray body = R"({"name":"a","kind":"VIDEO","sizeBytes":)" + literal + '}';
    QCOMPARE(decodeJsonRecord<RemoteFile>(body).sizeBytes, expected);
}

void WireRecordsTest::playbackDefaults_data() {
    QTest::addColumn<QByteArray>("extraFields");

    QTest::newRow("absent") << QByteArray();
    // The text starts with a comma because it is added after existing fields.
    QTest::newRow("null") << QByteArray(
        R"(,"playbackSpeed":null,"subtitleTracks":null,"audioTracks":null,)"
        R"("currentVideoName":null)");
}

void WireRecordsTest::playbackDefaults() {
    QFETCH(QByteArray, extraFields);

    QByteArray body = playingBody;
    // Inserts just before the closing brace, on a copy, so the shared body stays as it was. For
    // the "absent" row nothing is inserted.
    body.insert(body.size() - 1, extraFields);
    // A speed that is not given means normal speed, 1.0, not zero. Missing track lists become
    // empty lists.
    const PlaybackResponse expected{
        .currentVideoName = std::nullopt,
        .isPlaying = true,
        .positionMs = 1500,
        .durationMs = 60000,
        .playbackSpeed = 1.0,
        .subtitleTracks = {},
        .audioTracks = {},
    };
    QCOMPARE(decodeJsonRecord<PlaybackResponse>(body), expected);
}

void WireRecordsTest::playbackWithTracks() {
    // The speed is written as the integer 2 and must arrive as the double 2.0. One track has a
    // language and the other an explicit null.
    const QByteArray body = R"({"currentVideoName":"Film.mkv","isPlaying":false,)"
                            R"("positionMs":0,"durationMs":7200000,"playbackSpeed":2,)"
                            R"("subtitleTracks":[{"id":"s1","label":"English","language":"en",)"
                            R"("selected":true},{"id":"s2","label":"Track 2","language":null,)"
                            R"("selected":false}],"audioTracks":[]})";
    // The track values are given by position: id, label, language, selected.
    const PlaybackResponse expected{
        .currentVideoName = u"Film.mkv"_s,
        .isPlaying = false,
        .positionMs = 0,
        .durationMs = 7200000,
        .playbackSpeed = 2.0,
        .subtitleTracks = {{u"s1"_s, u"English"_s, u"en"_s, true},
                           {u"s2"_s, u"Track 2"_s, std::nullopt, false}},
        .audioTracks = {},
    };
    QCOMPARE(decodeJsonRecord<PlaybackResponse>(body), expected);
}

void WireRecordsTest::remoteFileWithoutModificationTime_data() {
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("null") << QByteArray(
        R"({"name":"a.srt","kind":"SUBTITLE","sizeBytes":0,"lastModifiedMs":null})");
    // A missing key and an explicit null must lead to the same record. The size of 0 is a real
    // value.
    QTest::newRow("absent") << QByteArray(R"({"name":"a.srt","kind":"SUBTITLE","sizeBytes":0})");
}

void WireRecordsTest::remoteFileWithoutModificationTime() {
    QFETCH(QByteArray, body);
    const RemoteFile expected{u"a.srt"_s, u"SUBTITLE"_s, 0, std::nullopt};
    QCOMPARE(decodeJsonRecord<RemoteFile>(body), expected);
}

void WireRecordsTest::extraKeysAreIgnored() {
    // The keys that differ in case carry values of the wrong type, so reading either of them would
    // make decoding fail. The negative time is valid and is kept.
    const QByteArray body = R"({"name":"a.mp4","kind":"VIDEO","sizeBytes":10,)"
                            R"("lastModifiedMs":-5,"NAME":7,"extra":{"deep":[1,"x",null]},)"
                            R"("sizebytes":"ignored"})";
    const RemoteFile expected{u"a.mp4"_s, u"VIDEO"_s, 10, -5};
    QCOMPARE(decodeJsonRecord<RemoteFile>(body), expected);
}

void WireRecordsTest::fullLibraryListing() {
    // The sizes of 4000000000 do not fit a signed 32-bit integer, so a narrower type anywhere on
    // the way would show up.
    const QByteArray body =
        R"({"files":[{"name":"Film.mkv","kind":"VIDEO","sizeBytes":4000000000,)"
        R"("lastModifiedMs":1700000000000},{"name":"Film.srt","kind":"SUBTITLE","sizeBytes":12}],)"
        R"("videos":[{"name":"Film.mkv","displayName":"Film","sizeBytes":4000000000,)"
        R"("subtitleCount":1,"storageLocation":"USB"}],)"
        R"("storage":{"usedBytes":1,"totalBytes":3,"freeBytes":2},"internalStorage":null,)"
        R"("usbStorage":{"driveId":"sda1","driveName":"Stick","isConnected":true,)"
        R"("freeBytes":5,"totalBytes":9,"cachedVideoCount":1,"cachedVideoBytes":4000000000},)"
        R"("usbSetupHint":"Plug in a drive","preferredUploadTarget":"USB"})";
    // The storage numbers follow the order used, total, free. They differ from each other, so a
    // mix-up of two fields cannot pass.
    const FilesResponse expected{
        .files = {{u"Film.mkv"_s, u"VIDEO"_s, 4000000000, 1700000000000},
                  {u"Film.srt"_s, u"SUBTITLE"_s, 12, std::nullopt}},
        .videos = {{u"Film.mkv"_s, u"Film"_s, 4000000000, 1, u"USB"_s, std::nullopt}},
        .storage = RemoteStorage{1, 3, 2},
        .internalStorage = std::nullopt,
        .usbStorage = RemoteUsbStorage{u"sda1"_s, u"Stick"_s, true, 5, 9, 1, 4000000000},
        .usbSetupHint = u"Plug in a drive"_s,
        .preferredUploadTarget = u"USB"_s,
    };
    QCOMPARE(decodeJsonRecord<FilesResponse>(body), expected);
}

void WireRecordsTest::pairingStatusWithOnlyAuthorized() {
    // The other fields keep their defaults on both sides of the comparison, so a missing key must
    // leave them untouched.
    const PairingStatusResponse expected{.authorized = false};
    QCOMPARE(decodeJsonRecord<PairingStatusResponse>(R"({"authorized":false})"), expected);
}

void WireRecordsTest::emptyDeviceInfo() {
    QCOMPARE(decodeJsonRecord<RemoteDeviceInfo>("{}"), RemoteDeviceInfo());
}

void WireRecordsTest::statusRecords() {
    // Here null stands for an unknown speed, while the empty message is an ordinary value.
    const QByteArray moveBody = R"({"state":"MOVING","fileName":"Film.mkv","movedBytes":5,)"
                                R"("totalBytes":10,"progressPercent":50,"speedBytesPerSec":null,)"
                                R"("message":"","updatedAtMs":1700000000000})";
    // The values are positional, so a new or moved member in the record changes what each of them
    // means.
    const MoveStatusResponse move{u"MOVING"_s, u"Film.mkv"_s, 5,         10,
                                  50.0,        std::nullopt,  QString(), 1700000000000};
    QCOMPARE(decodeJsonRecord<MoveStatusResponse>(moveBody), move);

    // Goes through the optional decoder to show that a body other than null yields the full
    // record. An update time of 0 is valid.
    const QByteArray uploadBody = R"({"state":"COMPLETED","fileName":"Film (1).mkv",)"
                                  R"("receivedBytes":10,"totalBytes":10,"message":"Stored",)"
                                  R"("updatedAtMs":0})";
    // The body has no key for the member between totalBytes and message, which therefore stays
    // nullopt.
    const UploadStatusResponse upload{u"COMPLETED"_s, u"Film (1).mkv"_s, 10, 10,
                                      std::nullopt,   u"Stored"_s,       0};
    QCOMPARE(decodeOptionalJsonRecord<UploadStatusResponse>(uploadBody), upload);
}

void WireRecordsTest::errorAndUploadPayloads() {
    const ServerErrorPayload error{false, u"Invalid code"_s};
    QCOMPARE(decodeJsonRecord<ServerErrorPayload>(R"({"ok":false,"error":"Invalid code"})"), error);
    // A null flag is the same as no flag, which leaves a default record.
    QCOMPARE(decodeJsonRecord<ServerErrorPayload>(R"({"ok":null})"), ServerErrorPayload());

    const UploadSuccessPayload stored{u"Film (2).mkv"_s};
    QCOMPARE(decodeJsonRecord<UploadSuccessPayload>(R"({"ok":true,"fileName":"Film (2).mkv"})"),
             stored);
    // Even the file name may be missing, so the caller has to handle a success without one.
    QCOMPARE(decodeJsonRecord<UploadSuccessPayload>("{}"), UploadSuccessPayload());
}

void WireRecordsTest::nonAsciiTextSurvives() {
    // UTF-8 must not be read as Latin-1, and escapes must give the same text.
    const QByteArray body = "{\"name\":\"Caf\xc3\xa9 \xf0\x9f\x8e\xac.mp4\","
                            "\"kind\":\"\\u0056IDEO\",\"sizeBytes\":1}";
    const RemoteFile file = decodeJsonRecord<RemoteFile>(body);
    // The second character lies beyond U+FFFF: four bytes in the body, a surrogate pair in the
    // QString.
    QCOMPARE(file.name, u"Caf\u00E9 \U0001F3AC.mp4"_s);
    QCOMPARE(file.kind, u"VIDEO"_s);
}

void WireRecordsTest::optionalRecordBody_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expectRecord");

    QTest::newRow("null") << QByteArray("null") << false;
    // Space, tab, CR and LF are the white space characters of JSON, and all four surround the null
    // here.
    QTest::newRow("null in JSON white space") << QByteArray(" \t\r\nnull\n ") << false;
    QTest::newRow("record") << QByteArray(R"({"state":"RECEIVING","fileName":"a",)"
                                          R"("receivedBytes":1,"totalBytes":2,)"
                                          R"("message":"","updatedAtMs":3})")
                            << true;
}

void WireRecordsTest::optionalRecordBody() {
    QFETCH(QByteArray, body);
    QFETCH(bool, expectRecord);
    // Checks only whether a record came back; statusRecords compares the contents.
    QCOMPARE(decodeOptionalJsonRecord<UploadStatusResponse>(body).has_value(), expectRecord);
}

// The long arrays are cut out of the body by their brackets and commas; each
// body here tries to make that cut differ from what the parser reads.
void WireRecordsTest::listingReadInPartsAsWhole_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");

    const QByteArray file = R"({"name":"a.mkv","kind":"VIDEO","sizeBytes":1})";
    const QByteArray video =
        R"({"name":"a.mkv","displayName":"A","sizeBytes":1,"subtitleCount":0})";
    // The arguments bring their own brackets, so a row can pass a broken array.
    const auto listing = [](const QByteArray& files, const QByteArray& videos) {
        return "{\"files\":" + files + ",\"videos\":" + videos + "}";
    };
    QTest::newRow("plain") << listing("[" + file + "," + file + "]", "[" + video + "]") << true;
    QTest::newRow("white space everywhere")
        << " \n{ \"files\" :\t[ " + file + " ,\r\n" + file + " ] , \"videos\" : [ ] } " << true;
    // The name ends in an escaped backslash right before its closing quote. A scan that took that
    // quote for an escaped one would run on past the string; one that ignored strings would count
    // the brackets inside.
    QTest::newRow("brackets, quotes and escapes in names")
        << listing(R"([{"name":"x\"],[{\\","kind":"}{","sizeBytes":1,"n":{"a":[1,{}]}}])", "[]")
        << true;
    // The key also appears as text inside the hint and as a key of an element. Only the one at the
    // top level of the body names the listing's array.
    QTest::newRow("the keys inside a value and an element")
        << QByteArray(R"({"usbSetupHint":"\"files\":[7]","files":[{"files":[1],)"
                      R"("name":"a","kind":"X","sizeBytes":1}],"videos":[]})")
        << true;
    QTest::newRow("a key spelt with an escape")
        << QByteArray(R"({"fil\u0065s":[)" + file + R"(],"videos":[]})") << true;
    // The later value counts, so the valid array is replaced by a number. Cutting out the first
    // array and stopping there would wrongly succeed.
    QTest::newRow("files given twice, the second as a number")
        << QByteArray(R"({"files":[)" + file + R"(],"videos":[],"files":5})") << false;
    // Again the later array counts, the one with a file in it. Overlooking the escaped key would
    // give an empty list, which the comparison of the records reveals.
    QTest::newRow("files given twice, once spelt with an escape")
        << QByteArray(R"({"files":[],"videos":[],"fil\u0065s":[)" + file + "]}") << true;
    QTest::newRow("an element that is a number") << listing("[" + file + ",7]", "[]") << false;
    QTest::newRow("an element that is an array") << listing("[[]]", "[]") << false;
    QTest::newRow("no comma between elements") << listing("[" + file + file + "]", "[]") << false;
    // The empty piece after the comma must be an error; skipping it would accept what the parser
    // refuses. The same holds for the empty piece between two commas in the next row.
    QTest::newRow("a comma after the last element") << listing("[" + file + ",]", "[]") << false;
    QTest::newRow("an empty element") << listing("[" + file + ",," + file + "]", "[]") << false;
    // A square bracket stands where the brace should close the object. Openings and closings still
    // balance in number, so the kind of bracket has to be checked as well.
    QTest::newRow("an element closed by the wrong bracket")
        << listing(R"([{"name":"a","kind":"X","sizeBytes":1]])", "[]") << false;
    // The body ends inside the array, so the search for its end must stop at the last byte and
    // fail.
    QTest::newRow("an array never closed")
        << QByteArray("{\"videos\":[],\"files\":[" + file) << false;
    QTest::newRow("a string never closed")
        << QByteArray(R"({"videos":[],"files":[{"name":"a)") << false;
    // The listing is complete before the extra bracket, so what follows the outer object has to be
    // checked too.
    QTest::newRow("garbage after the listing") << listing("[" + file + "]", "[]") + "]" << false;
    QTest::newRow("invalid UTF-8 in an element")
        << listing("[{\"name\":\"a\xff\",\"kind\":\"X\",\"sizeBytes\":1}]", "[]") << false;
    // The 200 nested arrays sit under a key that the record does not read. They have to be passed
    // over without the depth alone causing a failure.
    QTest::newRow("a deeply nested extra field")
        << listing("[{\"name\":\"a\",\"kind\":\"X\",\"sizeBytes\":1,\"deep\":" +
                       QByteArray(200, '[') + QByteArray(200, ']') + "}]",
                   "[]")
        << true;
    // A byte order mark can be tolerated at the start of a text, and an element cut out on its own
    // would start with this one. Inside the whole body it is an error, so it must be one here.
    QTest::newRow("byte order mark before an element")
        << listing("[\xef\xbb\xbf" + file + "]", "[]") << false;
}

void WireRecordsTest::listingReadInPartsAsWhole() {
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    const std::optional<FilesResponse> whole = wholeListing(body);
    // The reference is first held to the table, so the two routes cannot pass by being wrong
    // together about whether a body decodes.
    QCOMPARE(whole.has_value(), decodes);
    // Compares every field of the listing when both succeed; two empty results also count as
    // equal.
    QCOMPARE(listingInParts(body), whole);
}

QTEST_GUILESS_MAIN(WireRecordsTest)
#include "test_wire_records.moc"
