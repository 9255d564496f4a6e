/*
 * Checks what waiting for a dialog yields and when the waiting code goes on. Each task is created
 * first, then the dialog is answered or deleted, and only then is the task awaited, so the outcome
 * has to be kept in between. A finished dialog gives its result code; a destroyed or missing one
 * gives no value.
 */
#include "support/AwaitTask.h"
#include "views/DialogFinished.h"

#include <QDialog>
#include <QTest>
#include <memory>

namespace {

// A caller as the window writes one: it notes when it goes on after the wait.
QCoro::Task<> noteWhenFinished(QPointer<QDialog> dialog, std::shared_ptr<bool> resumed) {
    // Both parameters are taken by value, so the coroutine keeps its own copies across this wait.
    const std::optional<int> result = co_await dialogFinished(dialog);
    Q_UNUSED(result);
    *resumed = true;
}

} // namespace

class DialogFinishedTest : public QObject {
    Q_OBJECT

private slots:
    void givesTheResultOfTheDialog_data();
    void givesTheResultOfTheDialog();
    void endsWhenTheDialogIsDestroyed();
    void keepsTheResultWhenTheDialogIsDestroyedRightAfter();
    void endsAtOnceWithoutADialog();
    void resumesAfterTheDestroyingCodeHasReturned();
};

void DialogFinishedTest::givesTheResultOfTheDialog_data() {
    QTest::addColumn<int>("code");

    QTest::newRow("accepted") << int(QDialog::Accepted);
    QTest::newRow("rejected") << int(QDialog::Rejected);
    // Neither Accepted (1) nor Rejected (0), so the code must come through as it is and not as a
    // yes or no.
    QTest::newRow("a code of its own") << 7;
}

void DialogFinishedTest::givesTheResultOfTheDialog() {
    QFETCH(int, code);
    QDialog dialog;
    dialog.open();
    auto result = dialogFinished(&dialog);
    dialog.done(code);
    QCOMPARE(awaitTask(std::move(result)), std::optional<int>(code));
}

void DialogFinishedTest::endsWhenTheDialogIsDestroyed() {
    auto* dialog = new QDialog;
    dialog->open();
    auto result = dialogFinished(dialog);
    delete dialog;
    QCOMPARE(awaitTask(std::move(result)), std::nullopt);
}

void DialogFinishedTest::keepsTheResultWhenTheDialogIsDestroyedRightAfter() {
    auto* dialog = new QDialog;
    dialog->open();
    auto result = dialogFinished(dialog);
    // No turn of the event loop lies between the answer and the deletion; the later destruction
    // must not replace the result already given.
    dialog->accept();
    delete dialog;
    QCOMPARE(awaitTask(std::move(result)), std::optional<int>(QDialog::Accepted));
}

void DialogFinishedTest::endsAtOnceWithoutADialog() {
    auto result = dialogFinished(nullptr);
    // Ready without any event loop, since there is nothing to wait for.
    QVERIFY(result.isReady());
    QCOMPARE(awaitTask(std::move(result)), std::nullopt);
}

// A window that deletes its dialogs while it is itself being destroyed must not
// find its waiting code running in the middle of that.
void DialogFinishedTest::resumesAfterTheDestroyingCodeHasReturned() {
    auto* dialog = new QDialog;
    dialog->open();
    const auto resumed = std::make_shared<bool>(false);
    auto caller = noteWhenFinished(dialog, resumed);

    delete dialog;
    // The deletion has returned, yet the caller has not gone on. It does so only while awaitTask
    // waits for it.
    QVERIFY(!*resumed);
    awaitTask(std::move(caller));
    QVERIFY(*resumed);
}

QTEST_MAIN(DialogFinishedTest)
#include "test_dialog_finished.moc"
