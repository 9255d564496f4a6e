#pragma once

#include "model/DwexMacModel.h"
#include "model/MemoryCredentialStore.h"
#include "support/FakeServiceBrowser.h"

#include <QTemporaryDir>
#include <memory>

class FakeTV;

// Lets a test put a model into a state that the operation under test does not
// make itself, such as a selected TV.
class ModelTestAccess {
public:
    template <class T> static void set(Published<T>& property, T value) {
        property.set(std::move(value));
    }
};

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
