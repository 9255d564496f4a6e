/*
 * Serves canned JSON for three GET routes, so that a client can run against a television with a
 * known device, a granted pairing and a fixed library. The constructor parses the library once and
 * registers handlers that capture this object. The device and pairing objects are built anew for
 * each request, while the library is the same parsed value every time. Nothing here changes after
 * construction, so repeated requests get equal answers.
 */
#include "DemoTV.h"

#include <QJsonDocument>
#include <QUuid>

namespace {

// A few files of each kind, one video with a subtitle, one on the USB drive and one without a
// modification time.
constexpr QByteArrayView demoLibraryJson = R"({
  "files": [
    {"name": "Big Buck Bunny.mp4", "kind": "VIDEO", "sizeBytes": 276134947, "lastModifiedMs": 1700000000000},
    {"name": "Big Buck Bunny.en.srt", "kind": "SUBTITLE", "sizeBytes": 48213, "lastModifiedMs": 1700000060000},
    {"name": "Sintel (2010).mkv", "kind": "VIDEO", "sizeBytes": 1254967296, "lastModifiedMs": 1700500000000},
    {"name": "Tears of Steel.mp4", "kind": "VIDEO", "sizeBytes": 734003200},
    {"name": "notes.txt", "kind": "OTHER", "sizeBytes": 1024, "lastModifiedMs": 1699000000000}
  ],
  "videos": [
    {"name": "Big Buck Bunny.mp4", "displayName": "Big Buck Bunny", "sizeBytes": 276134947,
     "subtitleCount": 1, "storageLocation": "INTERNAL", "lastModifiedMs": 1700000000000},
    {"name": "Sintel (2010).mkv", "displayName": "Sintel", "sizeBytes": 1254967296,
     "subtitleCount": 0, "storageLocation": "USB", "lastModifiedMs": 1700500000000},
    {"name": "Tears of Steel.mp4", "displayName": "Tears of Steel", "sizeBytes": 734003200,
     "subtitleCount": 0, "storageLocation": "INTERNAL"}
  ],
  "storage": {"usedBytes": 8589934592, "totalBytes": 17179869184, "freeBytes": 8589934592},
  "usbStorage": {"driveId": "usb-0001", "driveName": "USB Drive", "isConnected": true,
                 "freeBytes": 30000000000, "totalBytes": 32000000000,
                 "cachedVideoCount": 1, "cachedVideoBytes": 1254967296},
  "preferredUploadTarget": "INTERNAL"
})";

// A parse error raises nothing: fromJson() then gives a null document and object() an empty
// object, so a typo in the text above shows up as a library without files.
QJsonObject demoLibrary() {
    return QJsonDocument::fromJson(demoLibraryJson.toByteArray()).object();
}

} // namespace

// The instance id is drawn once per object: it stays the same across requests and differs for the
// next DemoTV, even in the same process.
DemoTV::DemoTV(FakeTV& server)
    : serverInstanceId_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      library_(demoLibrary()) {
    server.setRoute("GET", "/api/info",
                    [this](const RecordedRequest&) { return FakeReply::json(deviceInfo()); });
    // Of the three routes, just this one hands out the token headers.
    server.setRoute("GET", "/api/mac/auth/status", [this](const RecordedRequest&) {
        return withToken(FakeReply::json(pairingStatus()));
    });
    server.setRoute("GET", "/api/files",
                    [this](const RecordedRequest&) { return FakeReply::json(library_); });
}

QJsonObject DemoTV::deviceInfo() const {
    return QJsonObject{
        {"name", "Living Room TV"},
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
    };
}

// The lifetime comes from the same constant as the expiry header in withToken(), so body and
// header agree.
QJsonObject DemoTV::pairingStatus() const {
    return QJsonObject{
        {"authorized", true},
        {"clientLabel", "Yoxa Vodadereda"},
        {"expiresInSec", tokenLifetimeSec},
    };
}

// Each withHeader() returns a changed copy, so the result must be chained or returned; `reply`
// itself stays as it was.
FakeReply DemoTV::withToken(const FakeReply& reply) const {
    return reply.withHeader("X-Yoxa-Auth-Token", authToken.toByteArray())
        .withHeader("X-Yoxa-Auth-Expires-In", QByteArray::number(tokenLifetimeSec));
}
