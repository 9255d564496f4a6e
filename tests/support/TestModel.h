#pragma once

#include "model/DwexMacModel.h"
#include "model/MemoryCredentialStore.h"
#include "support/FakeServiceBrowser.h"

#include <QTemporaryDir>
#include <memory>

class FakeTV;

// Forwards to the model's own step of the same name, which views never call.
#define YOXA_MODEL_STEP(name)                                                                      \
    template <class Model, class... Args>                                                          \
    static decltype(auto) name(Model& model, Args&&... args) {                                     \
        return model.name(std::forward<Args>(args)...);                                            \
    }
#define YOXA_MODEL_STATIC_STEP(name)                                                               \
    template <class... Args> static decltype(auto) name(Args&&... args) {                          \
        return DwexMacModel::name(std::forward<Args>(args)...);                                    \
    }

// Lets a test put a model into a state that the operation under test does not
// make itself, such as a selected TV, and run the steps of its operations one
// by one.
class ModelTestAccess {
public:
    template <class T> static void set(Published<T>& property, T value) {
        property.set(std::move(value));
    }

    template <class Record, class... Args>
    static QCoro::Task<Record> fetchJSON(DwexMacModel& model, Args&&... args) {
        return model.fetchJSON<Record>(std::forward<Args>(args)...);
    }

    YOXA_MODEL_STEP(selectedBaseURL)
    YOXA_MODEL_STATIC_STEP(apiErrorMessage)
    YOXA_MODEL_STEP(controlClientId)
    YOXA_MODEL_STATIC_STEP(endpointKey)
    YOXA_MODEL_STEP(storedAuthToken)
    YOXA_MODEL_STEP(storedAuthTokenExpiryMs)
    YOXA_MODEL_STEP(storeAuthToken)
    YOXA_MODEL_STEP(isStoredAuthTokenExpiringSoon)
    YOXA_MODEL_STEP(updatePairingCodeValidUntil)
    YOXA_MODEL_STEP(authQueryItems)
    YOXA_MODEL_STEP(ensureControlAuthorized)
    YOXA_MODEL_STEP(upsertDiscoveredDevice)
    YOXA_MODEL_STEP(deleteRemoteFile)
    YOXA_MODEL_STEP(applyMoveStatus)
    YOXA_MODEL_STEP(filteredDuplicateUploadJobs)
    YOXA_MODEL_STEP(uploadSingle)
    YOXA_MODEL_STEP(updateUploadProgress)
    YOXA_MODEL_STEP(runUploadRecoveryProbe)
    YOXA_MODEL_STEP(streamURL)
    YOXA_MODEL_STEP(currentLocalPlaybackPositionMs)
    YOXA_MODEL_STEP(vlcApplicationURL)
    YOXA_MODEL_STEP(updateDownloadProgress)
    YOXA_MODEL_STEP(uploadSession)
    YOXA_MODEL_STEP(downloadSession)
};

#undef YOXA_MODEL_STEP
#undef YOXA_MODEL_STATIC_STEP

// Points QSettings at a fresh temporary directory for the whole test program,
// so that no test reads or writes the user's real settings. Call once from
// initTestCase().
void useTemporarySettings();
// Removes every key written so far.
void clearSettings();

// A model with an in-memory credential store, a clock the test moves, a
// service browser the test drives, and the local player and save dialog the
// test gives.
struct TestModel {
    explicit TestModel(std::shared_ptr<LocalPlayer> localPlayer = nullptr,
                       std::shared_ptr<SavePanel> savePanel = nullptr);
    explicit TestModel(std::shared_ptr<SavePanel> savePanel) : TestModel(nullptr, savePanel) {}

    TVEndpoint selectTV(const FakeTV& tv, const QString& name = QStringLiteral("Living Room"));
    // Selects the TV as a click on its tile does, with everything that a
    // switch to another TV resets.
    TVEndpoint switchTo(const FakeTV& tv, const QString& name = QStringLiteral("Bedroom"));
    QUrl baseURL() const;
    // Selects the TV as one this desktop has paired with: a token stored for
    // it, the model paired, and the TV answering that the desktop may control it.
    void selectPairedTV(FakeTV& tv);

    std::shared_ptr<MemoryCredentialStore> credentials;
    std::shared_ptr<qint64> nowMs;
    FakeServiceBrowser* browser = nullptr; // owned by the model
    std::shared_ptr<DwexMacModel> model;
};

// Counts the model's change announcements from now on.
class AnnouncementCounter : public QObject {
public:
    explicit AnnouncementCounter(DwexMacModel& model);
    int count() const { return count_; }
    void reset() { count_ = 0; }

private:
    int count_ = 0;
};
