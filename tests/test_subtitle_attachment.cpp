/*
 * Drives SubtitleAttachment from start to finish against an in-process fake TV, checking which
 * file dialog or rename alert opens and what is finally uploaded. AttachFixture joins the fake TV,
 * the model, a window and the attachment; a test calls attach(), picks a file through choose(),
 * and where the names differ replies through answer(). Uploads are judged by the requests the fake
 * TV recorded and by the model's status message. Tests that expect nothing to happen first call
 * waitUntilClosed(), so that late work has had its chance to show up before the queue and the
 * requests are checked.
 */
#include "faketv/FakeTV.h"
#include "support/NextTurn.h"
#include "support/RequestedNames.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/SubtitleAttachment.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kUploadPath = u"/api/files/upload"_s;
// Written into each chosen file and later compared with the recorded upload body, so both sides
// must keep using this one constant.
const QByteArray kSubtitleContent = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

// The video's file name also serves as the group's id and title. No subtitles are set, so the
// group holds a video alone.
FileGroup videoGroup(const QString& videoName) {
    FileGroup group;
    group.id = group.title = videoName;
    group.video = RemoteFile{videoName, u"VIDEO"_s, 1000, std::nullopt};
    return group;
}

// How the user answers the rename alert.
enum class Answer { AttachAndRename, Cancel, Escape };

// What a TV that should have heard nothing was sent, for the failure message.
QByteArray requestsSeenBy(const FakeTV& tv) {
    // Joins method and path of each request, giving for example "GET /api/files, PUT
    // /api/files/upload".
    QByteArrayList seen;
    for (const RecordedRequest& request : tv.requests())
        seen.append(request.method + ' ' + request.path.toUtf8());
    return seen.join(", ");
}

// A window with the attachment over a selected fake TV that authorizes this
// desktop and stores every upload. Its dialog is the widget-based one, in which
// the test chooses files from a folder of its own.
struct AttachFixture {
    AttachFixture() {
        QVERIFY(tv.listen());
        tv.setRoute("GET", u"/api/mac/auth/status"_s,
                    FakeReply::json(QJsonObject{{"authorized", true}}));
        // Echoes the name from the query string back as the stored file name, so the reply agrees
        // with whatever name the upload asked for.
        tv.setRoute("PUT", kUploadPath, [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject{{"ok", true}, {"fileName", request.queryValue("name")}});
        });
        tv.setRoute(
            "GET", u"/api/files"_s,
            FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
        // Several tests later expect tv.requests() to be completely empty, so neither this
        // selection nor opening the dialog may send a request.
        t.selectTV(tv);
        window.resize(640, 480);
        window.show();
        // The factory captures this fixture, so it must stay at the same address while the
        // attachment can still open dialogs. Counting here lets a test tell that no dialog, or no
        // second one, was made.
        attachment.setDialogFactory([this](QWidget* parent) {
            ++dialogsMade;
            dialog = new QFileDialog(parent);
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            return dialog.data();
        });
    }

    // Chooses the file, made with a little content, in the open dialog and accepts it.
    void choose(const QString& name) {
        // The file has to exist before the dialog is accepted, because a dialog in ExistingFile
        // mode refuses a name that is not on disk.
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(kSubtitleContent);
        file.close();
        dialog->setDirectory(dir.path());
        dialog->selectFile(name);
        // As the dialog's own button does (QFileDialog hides the override).
        static_cast<QDialog*>(dialog.data())->accept();
    }

    // Looked up afresh on each call, and null while no alert exists under the window.
    // alertButton() and answer() dereference the result, so they need an open alert.
    QMessageBox* alert() const { return window.findChild<QMessageBox*>(u"subtitleRenameAlert"_s); }
    QPushButton* alertButton(const QString& name) const {
        return alert()->findChild<QPushButton*>(name);
    }
    void answer(Answer answer) {
        switch (answer) {
        case Answer::AttachAndRename:
            QTest::mouseClick(alertButton(u"confirmButton"_s), Qt::LeftButton);
            return;
        case Answer::Cancel:
            QTest::mouseClick(alertButton(u"cancelButton"_s), Qt::LeftButton);
            return;
        case Answer::Escape:
            QTest::keyClick(alert(), Qt::Key_Escape);
            return;
        }
    }
    // Waits until the dialog and the alert have gone and whatever they started has started.
    void waitUntilClosed() {
        // Becoming null is the signal here: the QPointer clears itself when the dialog is
        // destroyed, and findChild() stops finding a destroyed alert. Hiding them is not enough to
        // end the wait.
        QTRY_VERIFY(!dialog && !alert());
        waitForNextTurn();
    }

    // Declaration order matters: the attachment is built from t.model and &window, so both must
    // come before it. Destruction runs in reverse, so the attachment goes before the window, the
    // model and the fake TV.
    FakeTV tv;
    TestModel t;
    QWidget window;
    SubtitleAttachment attachment{t.model, &window};
    QTemporaryDir dir;
    QPointer<QFileDialog> dialog;
    int dialogsMade = 0;
};

} // namespace

// Qt Test runs initTestCase() before the other slots and calls a slot ending in _data to supply
// rows for the test of the same name. Each test function builds its own fixture, so no model or TV
// state carries over between rows.
class SubtitleAttachmentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingOpensWithoutAVideoOrATV();
    void theDialogAsksForOneSubtitleFile();
    void aCancelledDialogQueuesNothing();
    void theLinkingNameIsQueuedAtOnce_data();
    void theLinkingNameIsQueuedAtOnce();
    void anotherNameAsksFirst_data();
    void anotherNameAsksFirst();
    void anotherTVSelectedQueuesNothing_data();
    void anotherTVSelectedQueuesNothing();
};

void SubtitleAttachmentTest::initTestCase() {
    useTemporarySettings();
    // Fusion comes with Qt itself, so the widgets and the saved screenshot do not follow the
    // desktop's native style.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void SubtitleAttachmentTest::nothingOpensWithoutAVideoOrATV() {
    AttachFixture f;
    // A marker text: if it is still there after attach(), the call ended without reporting
    // anything.
    f.t.model->setStatusMessage(u"before"_s);
    FileGroup lone;
    lone.id = lone.title = u"notes.srt"_s;
    lone.subtitles = {RemoteFile{u"notes.srt"_s, u"SUBTITLE"_s, 10, std::nullopt}};
    // A TV is selected at this point, so the missing video is the only reason for no dialog to
    // open.
    f.attachment.attach(lone);
    QCOMPARE(f.dialogsMade, 0);
    QCOMPARE(f.t.model->statusMessage(), u"before"_s);

    // Clears the selection directly in the model. The group used next does have a video, which
    // leaves the missing TV as the only obstacle, and this time the user is told.
    ModelTestAccess::set(f.t.model->selectedDevice, std::optional<TVEndpoint>());
    f.attachment.attach(videoGroup(u"Movie.mkv"_s));
    QCOMPARE(f.dialogsMade, 0);
    QCOMPARE(f.t.model->statusMessage(), u"Select a TV first"_s);
}

void SubtitleAttachmentTest::theDialogAsksForOneSubtitleFile() {
    AttachFixture f;
    f.attachment.attach(videoGroup(u"Movie.mkv"_s));

    // Checked without waiting, so attach() must have created and shown the dialog by the time it
    // returns. It also guards the dereferences below.
    QVERIFY(f.dialog);
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.dialog->parentWidget(), &f.window);
    QCOMPARE(f.dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(f.dialog->windowTitle(), u"Attach Subtitle"_s);
    QCOMPARE(f.dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(f.dialog->nameFilters(),
             (QStringList{u"Subtitle files (*.ass *.srt *.ssa *.sub *.ttml *.txt *.vtt *.xml)"_s,
                          u"All files (*)"_s}));

    // One question at a time: the window is blocked while the dialog is open.
    f.attachment.attach(videoGroup(u"Other.mkv"_s));
    QCOMPARE(f.dialogsMade, 1);
}

void SubtitleAttachmentTest::aCancelledDialogQueuesNothing() {
    AttachFixture f;
    f.t.model->setStatusMessage(u"before"_s);
    f.attachment.attach(videoGroup(u"Movie.mkv"_s));
    static_cast<QDialog*>(f.dialog.data())->reject();
    f.waitUntilClosed();

    QVERIFY(f.t.model->uploadListItems().isEmpty());
    QCOMPARE(f.t.model->statusMessage(), u"before"_s);
    QVERIFY2(f.tv.requests().isEmpty(), requestsSeenBy(f.tv).constData());
}

void SubtitleAttachmentTest::theLinkingNameIsQueuedAtOnce_data() {
    QTest::addColumn<QString>("videoName");
    QTest::addColumn<QString>("chosenFile");
    QTest::addColumn<QStringList>("uploadedAs");

    QTest::newRow("the same name")
        << u"Movie.mkv"_s << u"Movie.srt"_s << QStringList{u"Movie.srt"_s};
    // Stored under the linking name, letter case included.
    QTest::newRow("another letter case")
        << u"Movie.mkv"_s << u"mOVIE.SRT"_s << QStringList{u"Movie.srt"_s};
    // The extension comes from the chosen file and the base name from the video: Movie.mkv with
    // Movie.vtt uploads as Movie.vtt, without a question.
    QTest::newRow("another subtitle type")
        << u"Movie.mkv"_s << u"Movie.vtt"_s << QStringList{u"Movie.vtt"_s};
}

void SubtitleAttachmentTest::theLinkingNameIsQueuedAtOnce() {
    QFETCH(QString, videoName);
    QFETCH(QString, chosenFile);
    AttachFixture f;
    f.attachment.attach(videoGroup(videoName));
    f.choose(chosenFile);

    // The final status message marks the end of the queue, so the requests are read only once the
    // upload is over. "1 uploaded" also rules out a second queued file.
    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(), u"Upload queue finished: 1 uploaded"_s,
                              60'000);
    QTEST(requestedNames(f.tv, kUploadPath), "uploadedAs");
    QVERIFY(!f.alert());
}

void SubtitleAttachmentTest::anotherNameAsksFirst_data() {
    QTest::addColumn<QString>("videoName");
    QTest::addColumn<QString>("chosenFile");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<Answer>("answer");

    QTest::newRow("Attach & Rename")
        << u"Movie.mkv"_s << u"English.srt"_s << u"Movie.srt"_s << Answer::AttachAndRename;
    QTest::newRow("Cancel") << u"Movie.mkv"_s << u"English.srt"_s << u"Movie.srt"_s
                            << Answer::Cancel;
    QTest::newRow("Escape") << u"Movie.mkv"_s << u"English.srt"_s << u"Movie.srt"_s
                            << Answer::Escape;
    // With no extension to keep, the proposal falls back to .srt, so "subtitles" becomes
    // Movie.srt.
    QTest::newRow("a file without an extension")
        << u"Movie.mkv"_s << u"subtitles"_s << u"Movie.srt"_s << Answer::AttachAndRename;
    // The markup must reach both the alert text and the uploaded name unchanged, as literal
    // characters.
    QTest::newRow("a video name with markup and an ampersand")
        << u"<img src=x>Tom & Jerry.mkv"_s << u"tj.ass"_s << u"<img src=x>Tom & Jerry.ass"_s
        << Answer::AttachAndRename;
}

void SubtitleAttachmentTest::anotherNameAsksFirst() {
    QFETCH(QString, videoName);
    QFETCH(QString, chosenFile);
    QFETCH(QString, proposed);
    QFETCH(Answer, answer);
    AttachFixture f;
    f.attachment.attach(videoGroup(videoName));
    f.choose(chosenFile);

    QTRY_VERIFY(f.alert());
    // This pointer is used only before the answer is given, since answering leads to the alert
    // being destroyed.
    QMessageBox* alert = f.alert();
    QVERIFY(alert->isVisible());
    if (QTest::currentDataTag() == "a video name with markup and an ampersand"_L1)
        saveScreenshot(alert->grab().toImage(), u"subtitle_rename_alert"_s);
    QCOMPARE(alert->windowModality(), Qt::WindowModal);
    QCOMPARE(alert->windowTitle(), u"Subtitle name mismatch"_s);
    // Plain text keeps a name such as "<img src=x>Tom & Jerry.ass" from being rendered as rich
    // text.
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    QCOMPARE(alert->text(), u"The selected subtitle filename does not match this video. It will "
                            u"be uploaded as \""_s +
                                proposed + u"\" so it links correctly."_s);
    QPushButton* cancel = f.alertButton(u"cancelButton"_s);
    QPushButton* confirm = f.alertButton(u"confirmButton"_s);
    QCOMPARE(cancel->text(), u"Cancel"_s);
    QCOMPARE(alert->buttonRole(cancel), QMessageBox::RejectRole);
    // Shown as "Attach & Rename": a doubled "&" is no mnemonic.
    QCOMPARE(confirm->text(), u"Attach && Rename"_s);
    QVERIFY(QKeySequence::mnemonic(confirm->text()).isEmpty());
    // The file is already chosen, yet nothing may be uploaded until the user has agreed to the new
    // name.
    QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());

    f.answer(answer);
    if (answer == Answer::AttachAndRename) {
        QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(),
                                  u"Upload queue finished: 1 uploaded"_s, 60'000);
        QCOMPARE(requestedNames(f.tv, kUploadPath), QStringList{proposed});
        // Renaming affects only the name sent to the TV; the body must still be the bytes of the
        // chosen file.
        QCOMPARE(f.tv.requestsTo(kUploadPath).first().body, kSubtitleContent);
    } else {
        f.waitUntilClosed();
        QVERIFY(f.t.model->uploadListItems().isEmpty());
        QVERIFY2(f.tv.requests().isEmpty(), requestsSeenBy(f.tv).constData());
    }
}

// Crosses which window is open during the switch, the dialog or the alert, with whether the user's
// reply arrives before or after the event loop runs again.
void SubtitleAttachmentTest::anotherTVSelectedQueuesNothing_data() {
    QTest::addColumn<bool>("whileAlertOpen");
    QTest::addColumn<bool>("answeredInTheSameTurn");

    QTest::newRow("the dialog closes") << false << false;
    QTest::newRow("a file chosen before the dialog saw the switch") << false << true;
    QTest::newRow("the alert closes") << true << false;
    QTest::newRow("Attach & Rename before the alert saw the switch") << true << true;
}

void SubtitleAttachmentTest::anotherTVSelectedQueuesNothing() {
    QFETCH(bool, whileAlertOpen);
    QFETCH(bool, answeredInTheSameTurn);
    AttachFixture f;
    FakeTV other;
    QVERIFY(other.listen());
    f.attachment.attach(videoGroup(u"Movie.mkv"_s));
    if (whileAlertOpen) {
        // English.srt does not match Movie.mkv, so choosing it is what brings up the alert.
        f.choose(u"English.srt"_s);
        QTRY_VERIFY(f.alert());
    }
    // A QPointer because the window may be destroyed during the wait below; the check there
    // accepts either a destroyed window or a hidden one.
    const QPointer<QDialog> open =
        whileAlertOpen ? static_cast<QDialog*>(f.alert()) : static_cast<QDialog*>(f.dialog.data());

    f.t.switchTo(other);
    if (!answeredInTheSameTurn) {
        // With no reply given, the open window must go away by itself within this turn.
        waitForNextTurn();
        QVERIFY(!open || !open->isVisible());
    } else if (whileAlertOpen) {
        // click() runs the button's handler directly, with no return to the event loop since the
        // switch, so the acceptance arrives while the alert is still open.
        f.alertButton(u"confirmButton"_s)->click();
    } else {
        // Movie.srt already has the linking name and would normally be queued without an alert, so
        // only noticing the changed TV can stop the upload.
        f.choose(u"Movie.srt"_s);
    }
    f.waitUntilClosed();

    QVERIFY(f.t.model->uploadListItems().isEmpty());
    QVERIFY2(f.tv.requests().isEmpty(), requestsSeenBy(f.tv).constData());
    // Both TVs are checked: the subtitle may go neither to the one selected when attach() was
    // called nor to the one selected afterwards.
    QVERIFY2(other.requests().isEmpty(), requestsSeenBy(other).constData());
}

QTEST_MAIN(SubtitleAttachmentTest)
#include "test_subtitle_attachment.moc"
