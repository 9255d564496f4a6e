/*
 * Builds a real model on test services and moves it into the states tests start from. The
 * constructor hands the model closures over state that the test keeps hold of, so a test can
 * change the time or drive the browser after the model exists. A TV is selected either by setting
 * the property directly or through the model's own operation, and pairing builds on the direct
 * way.
 */
#include "support/TestModel.h"

#include "faketv/FakeTV.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>

namespace {
// A fixed, plausible present time (2026-05-01 12:00 UTC); tests move it.
constexpr qint64 kStartTimeMs = 1777636800000;

TVEndpoint endpointOf(const FakeTV& tv, const QString& name) {
    TVEndpoint endpoint;
    endpoint.name = name;
    endpoint.host = tv.baseUrl().host();
    endpoint.port = tv.baseUrl().port();
    return endpoint;
}
} // namespace

void useTemporarySettings() {
    // Static, so the directory lasts until the program ends and later QSettings objects still find
    // it.
    static QTemporaryDir directory;
    QCoreApplication::setOrganizationName(QStringLiteral("Yoxa"));
    QCoreApplication::setApplicationName(QStringLiteral("Vodadereda"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, directory.path());
    // A QSettings made from organization and application names uses the native format whatever the
    // default is, so that format needs its own redirect.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
    // Must come after the redirects, which affect only QSettings objects made later; earlier it
    // would clear the user's real settings.
    clearSettings();
}

void clearSettings() {
    QSettings settings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"));
    settings.clear();
    settings.sync();
}

TestModel::TestModel(std::shared_ptr<LocalPlayer> localPlayer, std::shared_ptr<SavePanel> savePanel)
    : credentials(std::make_shared<MemoryCredentialStore>()),
      nowMs(std::make_shared<qint64>(kStartTimeMs)) {
    // The clock closure shares nowMs, so writing to *nowMs moves the model's time. The browser
    // closure keeps this object's address and stores a plain pointer before giving ownership away,
    // so browser is null until the model asks for one.
    ModelServices services{credentials, [now = nowMs] { return *now; },
                           [this] {
                               auto made = std::make_unique<FakeServiceBrowser>();
                               browser = made.get();
                               return made;
                           },
                           [localPlayer] { return localPlayer; }, std::move(savePanel)};
    model = DwexMacModel::create(std::move(services));
}

// Sets the property alone, without running selectDevice() as switchTo() does.
TVEndpoint TestModel::selectTV(const FakeTV& tv, const QString& name) {
    const TVEndpoint endpoint = endpointOf(tv, name);
    ModelTestAccess::set(model->selectedDevice, std::optional<TVEndpoint>(endpoint));
    return endpoint;
}

TVEndpoint TestModel::switchTo(const FakeTV& tv, const QString& name) {
    const TVEndpoint endpoint = endpointOf(tv, name);
    model->selectDevice(endpoint);
    return endpoint;
}

void TestModel::selectPairedTV(FakeTV& tv) {
    // Selecting comes first, because baseURL() below is read from the selected TV and the token is
    // stored under it.
    selectTV(tv);
    ModelTestAccess::storeAuthToken(*model, QStringLiteral("tok"), 3600, baseURL());
    ModelTestAccess::set(model->isControlPaired, true);
    tv.setRoute("GET", QStringLiteral("/api/mac/auth/status"),
                FakeReply::json(QJsonObject{{"authorized", true}}));
}

QUrl TestModel::baseURL() const {
    return ModelTestAccess::selectedBaseURL(*model).value_or(QUrl());
}

AnnouncementCounter::AnnouncementCounter(DwexMacModel& model) {
    connect(&model, &DwexMacModel::willChange, this, [this] { ++count_; });
}
