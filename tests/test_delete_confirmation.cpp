/*
 * Opens the delete confirmation over a test window and checks what its answers send to a fake TV.
 * A request stores the pending group and shows an alert. Pressing Delete clears that group and
 * starts a deletion in the model, which posts the files by name, while Cancel, Escape or a switch
 * to another TV drops the group. The tests read the outcome from the TV's recorded requests and
 * the model's status message. The deletion needs the event loop, so the tests let it turn before
 * they conclude that nothing was sent.
 */
#include "faketv/FakeTV.h"
#include "support/NextTurn.h"
#include "support/RequestedNames.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/DeleteConfirmation.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Shared by the route and the checks, so both speak of the same endpoint.
const QString kDeletePath = u"/api/files/delete"_s;

RemoteFile remoteFile(const QString& name, const QString& kind) {
    return {name, kind, 1000, std::nullopt};
}

// The title also serves as id and as stem of the file names: "Holiday" gives Holiday.mkv,
// Holiday.en.srt and Holiday.de.srt. The request checks expect exactly this order, video first.
FileGroup filmGroup(const QString& title = u"Holiday"_s) {
    FileGroup group;
    group.id = title;
    group.title = title;
    group.video = remoteFile(title + u".mkv"_s, u"VIDEO"_s);
    group.subtitles = {remoteFile(title + u".en.srt"_s, u"SUBTITLE"_s),
                       remoteFile(title + u".de.srt"_s, u"SUBTITLE"_s)};
    return group;
}

// A window with the confirmation, over a selected fake TV that authorizes this
// desktop and deletes whatever it is asked to.
struct DeleteFixture {
    // The routes are in place before the TV is selected. Several tests expect an empty request
    // list after this constructor, so nothing added here may send a request.
    DeleteFixture() {
        QVERIFY(tv.listen());
        tv.setRoute("GET", u"/api/mac/auth/status"_s,
                    FakeReply::json(QJsonObject{{"authorized", true}}));
        tv.setRoute("POST", kDeletePath, FakeReply::empty(200));
        tv.setRoute(
            "GET", u"/api/files"_s,
            FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
        t.selectTV(tv);
        window.resize(640, 480);
        window.show();
    }

    // Looks the alert up afresh at each call, so it gives null once the alert is no longer a child
    // of the window.
    QMessageBox* alert() const { return window.findChild<QMessageBox*>(u"deleteAlert"_s); }
    // Needs an open alert, since the result of alert() is used without a check.
    QPushButton* button(const QString& name) const {
        return alert()->findChild<QPushButton*>(name);
    }
    // Waits until the answered alert has gone, and whatever it started has started.
    void waitUntilAnswered() {
        // The further turn matters for tests that expect no requests: without it they could pass
        // before a wrongly started deletion had a chance to send one.
        QTRY_VERIFY(!alert());
        waitForNextTurn();
    }

    // The order of these members counts. The confirmation takes the model and the window, so it is
    // built last and destroyed first, and the TV outlives them all.
    FakeTV tv;
    TestModel t;
    QWidget window;
    DeleteConfirmation confirmation{t.model, &window};
};

} // namespace

// Qt Test runs a slot once for each row of its _data partner, and each run builds its own fixture.
class DeleteConfirmationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theMessageCountsEveryFileOfTheGroup_data();
    void theMessageCountsEveryFileOfTheGroup();
    void theAlertAsksAboutTheGroup();
    void deleteRemovesEveryFileOfTheGroup();
    void cancelAndEscapeDeleteNothing_data();
    void cancelAndEscapeDeleteNothing();
    void aFurtherRequestReplacesThePendingGroup();
    void anotherTVSelectedDeletesNothing_data();
    void anotherTVSelectedDeletesNothing();
    void aConfirmedDeleteStaysWithItsTV();
};

void DeleteConfirmationTest::initTestCase() {
    useTemporarySettings();
    // Fusion comes with Qt on every platform, so the alert does not depend on the desktop's own
    // style.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void DeleteConfirmationTest::theMessageCountsEveryFileOfTheGroup_data() {
    QTest::addColumn<FileGroup>("group");
    QTest::addColumn<QString>("message");

    // One video and two subtitles make 3.
    QTest::newRow("a video with two subtitles")
        << filmGroup()
        << u"This will delete 3 file(s) from the TV, including subtitles linked to \"Holiday\"."_s;

    // No video and no subtitles, so only the entry in others counts. The wording about subtitles
    // stays the same even here.
    FileGroup lone;
    lone.id = lone.title = u"notes"_s;
    lone.others = {remoteFile(u"notes.txt"_s, u"OTHER"_s)};
    QTest::newRow("a lone file")
        << lone
        << u"This will delete 1 file(s) from the TV, including subtitles linked to \"notes\"."_s;

    // One video, two subtitles and one other file make 4, whatever the reported count of 7 says.
    FileGroup everything = filmGroup(u"Trip"_s);
    everything.others = {remoteFile(u"Trip.nfo"_s, u"OTHER"_s)};
    everything.reportedSubtitleCount = 7; // the TV's count is not what is deleted
    QTest::newRow("a video with subtitles and another file")
        << everything
        << u"This will delete 4 file(s) from the TV, including subtitles linked to \"Trip\"."_s;

    // If the title were put in before a later arg() call, its own %1 would be replaced by that
    // call's value. The expected text keeps both placeholders and the inner quotes.
    QTest::newRow("a title with quotes and placeholders")
        << filmGroup(u"\"%1\" & %2"_s)
        << u"This will delete 3 file(s) from the TV, including subtitles linked to "
           u"\"\"%1\" & %2\"."_s;
}

void DeleteConfirmationTest::theMessageCountsEveryFileOfTheGroup() {
    QFETCH(FileGroup, group);
    QTEST(DeleteConfirmation::deleteAlertMessage(group), "message");
}

void DeleteConfirmationTest::theAlertAsksAboutTheGroup() {
    DeleteFixture f;
    // With automatic format detection Qt would take such a title for rich text, showing Tom in
    // bold and trying the image. Plain text shows the characters as they are.
    const FileGroup group = filmGroup(u"<b>Tom</b> & <img src='file:///etc/x.png'>"_s);
    f.confirmation.request(group);

    QMessageBox* alert = f.alert();
    QVERIFY(alert);
    QVERIFY(alert->isVisible());
    saveScreenshot(alert->grab().toImage(), u"delete_alert"_s);
    // Blocks only the parent window. The request has already returned while the alert is open, so
    // callers must not expect an answer from it.
    QCOMPARE(alert->windowModality(), Qt::WindowModal);
    QCOMPARE(alert->windowTitle(), u"Delete media from TV?"_s);
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    QCOMPARE(alert->text(), DeleteConfirmation::deleteAlertMessage(group));
    QCOMPARE(f.confirmation.pendingDeleteGroup(), std::optional(group));

    QPushButton* cancel = f.button(u"cancelButton"_s);
    QPushButton* remove = f.button(u"confirmButton"_s);
    QCOMPARE(cancel->text(), u"Cancel"_s);
    QCOMPARE(alert->buttonRole(cancel), QMessageBox::RejectRole);
    QCOMPARE(remove->text(), u"Delete"_s);
    QCOMPARE(alert->buttonRole(remove), QMessageBox::DestructiveRole);
    // Return alone does not delete.
    QCOMPARE(alert->defaultButton(), cancel);
    QCOMPARE(alert->escapeButton(), cancel);
    // Asking alone sends nothing to the TV.
    QVERIFY(f.tv.requests().isEmpty());
}

void DeleteConfirmationTest::deleteRemovesEveryFileOfTheGroup() {
    DeleteFixture f;
    f.confirmation.request(filmGroup());
    // The click is delivered before mouseClick returns, so the pending group can be checked
    // without running the event loop.
    QTest::mouseClick(f.button(u"confirmButton"_s), Qt::LeftButton);
    // Cleared before the deletion starts.
    QVERIFY(!f.confirmation.pendingDeleteGroup());

    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(), u"Deleted Holiday"_s, 60'000);
    // One request for each file, in the group's order.
    QCOMPARE(requestedNames(f.tv, kDeletePath),
             (QStringList{u"Holiday.mkv"_s, u"Holiday.en.srt"_s, u"Holiday.de.srt"_s}));
    QVERIFY(!f.alert());
}

void DeleteConfirmationTest::cancelAndEscapeDeleteNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void DeleteConfirmationTest::cancelAndEscapeDeleteNothing() {
    QFETCH(bool, escape);
    DeleteFixture f;
    // A marker text: if either way out of the alert wrote a status, the comparison at the end
    // would show it.
    f.t.model->setStatusMessage(u"before"_s);
    f.confirmation.request(filmGroup());

    if (escape)
        QTest::keyClick(f.alert(), Qt::Key_Escape);
    else
        QTest::mouseClick(f.button(u"cancelButton"_s), Qt::LeftButton);
    // Already cleared by the answer itself, before the wait for the alert to go.
    QVERIFY(!f.confirmation.pendingDeleteGroup());
    f.waitUntilAnswered();

    QVERIFY(f.tv.requests().isEmpty());
    QCOMPARE(f.t.model->statusMessage(), u"before"_s);

    // The next request asks again.
    f.confirmation.request(filmGroup());
    // Fails if the first answer left something behind that keeps a new alert from opening.
    QVERIFY(f.alert());
    QVERIFY(f.alert()->isVisible());
}

void DeleteConfirmationTest::aFurtherRequestReplacesThePendingGroup() {
    DeleteFixture f;
    f.confirmation.request(filmGroup(u"First"_s));
    // Kept from before the second request, to show that the same alert is reused and only its text
    // changes.
    QMessageBox* alert = f.alert();
    const FileGroup second = filmGroup(u"Second"_s);
    f.confirmation.request(second);

    // A second box would leave the first group open to an answer of its own.
    QCOMPARE(f.window.findChildren<QMessageBox*>().size(), 1);
    QCOMPARE(f.alert(), alert);
    QCOMPARE(alert->text(), DeleteConfirmation::deleteAlertMessage(second));
    QCOMPARE(f.confirmation.pendingDeleteGroup(), std::optional(second));

    QTest::mouseClick(f.button(u"confirmButton"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.t.model->statusMessage(), u"Deleted Second"_s, 60'000);
    // Only files of the second group: the deletion takes the group pending at the click, not the
    // one the alert was opened with.
    QCOMPARE(requestedNames(f.tv, kDeletePath),
             (QStringList{u"Second.mkv"_s, u"Second.en.srt"_s, u"Second.de.srt"_s}));
}

void DeleteConfirmationTest::anotherTVSelectedDeletesNothing_data() {
    QTest::addColumn<bool>("pressDeleteFirst");
    QTest::newRow("the alert closes") << false;
    QTest::newRow("Delete pressed before the alert saw the switch") << true;
}

void DeleteConfirmationTest::anotherTVSelectedDeletesNothing() {
    QFETCH(bool, pressDeleteFirst);
    DeleteFixture f;
    FakeTV other;
    QVERIFY(other.listen());
    f.confirmation.request(filmGroup());
    // Becomes null when the alert is destroyed, so the visibility check below holds for an alert
    // that is hidden as well as for one already deleted.
    QPointer<QMessageBox> alert = f.alert();

    // The alert must still exist right after the switch, because the other row presses its button
    // before the event loop turns.
    f.t.switchTo(other);
    if (pressDeleteFirst)
        f.button(u"confirmButton"_s)->click();
    else
        waitForNextTurn();
    QVERIFY(!alert || !alert->isVisible());
    QVERIFY(!f.confirmation.pendingDeleteGroup());
    f.waitUntilAnswered();

    // Neither the TV the group came from nor the newly selected one may be asked.
    QVERIFY(f.tv.requests().isEmpty());
    QVERIFY(other.requests().isEmpty());
}

void DeleteConfirmationTest::aConfirmedDeleteStaysWithItsTV() {
    DeleteFixture f;
    FakeTV other;
    QVERIFY(other.listen());
    // Paired, so that the deletion needs no answer from the TV before it starts.
    ModelTestAccess::storeAuthToken(*f.t.model, u"tok"_s, 3600, f.t.baseURL());
    ModelTestAccess::set(f.t.model->isControlPaired, true);
    f.confirmation.request(filmGroup());

    // click() runs the button's handlers before it returns, so the deletion is confirmed while the
    // first TV is still selected.
    f.button(u"confirmButton"_s)->click();
    // Before the next turn of the event loop.
    f.t.switchTo(other);

    QTRY_COMPARE_WITH_TIMEOUT(f.tv.requestsTo(kDeletePath).size(), 3, 60'000);
    QCOMPARE(requestedNames(f.tv, kDeletePath),
             (QStringList{u"Holiday.mkv"_s, u"Holiday.en.srt"_s, u"Holiday.de.srt"_s}));
    // Gives a request wrongly sent to the new TV one more turn to show up.
    waitForNextTurn();
    QVERIFY(other.requests().isEmpty());
}

QTEST_MAIN(DeleteConfirmationTest)
#include "test_delete_confirmation.moc"
