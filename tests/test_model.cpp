/*
 * Checks the model on its own, with no TV selected: its starting values, its silence towards the
 * settings, the signals around an assignment and the lifetime of its network sessions. Each test
 * builds a new model after init() has emptied the settings, so no state passes from one test to
 * the next.
 */
#include "support/TestModel.h"

#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

class ModelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    void freshModelHoldsTheInitialState() {
        TestModel t;
        const DwexMacModel& m = *t.model;
        QCOMPARE(m.statusMessage(), QStringLiteral("Searching for TVs on local network..."));
        QVERIFY(!m.selectedDevice());
        QVERIFY(m.discoveredDevices().isEmpty());
        QVERIFY(m.files().isEmpty());
        QVERIFY(m.videos().isEmpty());
        QVERIFY(m.groupedFiles().isEmpty());
        QVERIFY(m.uploadListItems().isEmpty());
        QVERIFY(!m.playback());
        QVERIFY(!m.storage());
        QVERIFY(!m.usbStorage());
        QCOMPARE(m.preferredUploadTarget(), QStringLiteral("INTERNAL"));
        QCOMPARE(m.pairingClientLabel(), QStringLiteral("Yoxa Vodadereda"));
        QCOMPARE(m.selectedLocalSubtitleID(), QStringLiteral("off"));
        QCOMPARE(m.selectedLocalAudioID(), QString());
        QVERIFY(!m.isControlPaired());
        QVERIFY(!m.requiresControlPairing());
        QVERIFY(!m.pairingCodeValidUntil());
        QCOMPARE(m.uploadQueueCount(), 0);
        QVERIFY(!m.localPlayer());
    }

    void creatingAModelReadsAndWritesNoSettings() {
        TestModel t;
        // init() left the store empty, so a key found here would have been written while the model
        // was built.
        QSettings settings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"));
        QVERIFY(settings.allKeys().isEmpty());
    }

    // Assignments are not compared with the old value: setting the same text twice gives two
    // announcements, which listeners must expect.
    void everyAssignmentAnnouncesEvenAnEqualValue() {
        TestModel t;
        AnnouncementCounter announcements(*t.model);
        t.model->setStatusMessage(QStringLiteral("Select a TV first"));
        t.model->setStatusMessage(QStringLiteral("Select a TV first"));
        QCOMPARE(announcements.count(), 2);
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
    }

    void theChangeNotificationComesOnceTheValueIsStored() {
        TestModel t;
        // Both handlers read the model at the moment of the signal, so the list records the old
        // text at willChange and the new one at didChange.
        QStringList seen;
        QObject::connect(t.model.get(), &DwexMacModel::willChange, t.model.get(),
                         [&] { seen << u"will: "_s + t.model->statusMessage(); });
        QObject::connect(t.model.get(), &DwexMacModel::didChange, t.model.get(),
                         [&](const PublishedProperty* property) {
                             // The signal carries the property's address, by which a listener can
                             // tell which value changed.
                             QCOMPARE(property, &t.model->statusMessage);
                             seen << u"did: "_s + t.model->statusMessage();
                         });
        t.model->setStatusMessage(u"Select a TV first"_s);
        QCOMPARE(seen, QStringList({u"will: Searching for TVs on local network..."_s,
                                    u"did: Select a TV first"_s}));
    }

    void sessionsAreMadeOnceAndKept() {
        TestModel t;
        // Compares addresses: a second call must return the same object, and uploads and downloads
        // must not share one.
        QObject* upload = &ModelTestAccess::uploadSession(*t.model);
        QCOMPARE(&ModelTestAccess::uploadSession(*t.model), upload);
        QNetworkAccessManager* download = &ModelTestAccess::downloadSession(*t.model);
        QCOMPARE(&ModelTestAccess::downloadSession(*t.model), download);
        QVERIFY(upload != download);
    }
};

// Creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(ModelTest)
#include "test_model.moc"
