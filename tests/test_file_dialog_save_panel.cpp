/*
 * Checks that the save panel opens a window-modal file dialog under the window it was given, and
 * that the awaited answer is the URL of the chosen file, or nothing when the dialog is dismissed
 * or destroyed. Each test sets the window, asks for a destination, ends the dialog and awaits the
 * task last.
 */
#include "support/AwaitTask.h"
#include "views/FileDialogSavePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class FileDialogSavePanelTest : public QObject {
    Q_OBJECT
private slots:
    void theDialogBelongsToTheWindowAndAnswersWithTheChosenFile_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("saved") << true;
        QTest::newRow("dismissed") << false;
    }
    void theDialogBelongsToTheWindowAndAnswersWithTheChosenFile() {
        QFETCH(bool, accept);
        QTemporaryDir folder;
        QWidget window;
        window.show();
        FileDialogSavePanel panel;
        panel.setWindow(&window);

        auto chosen = panel.chooseDestination({u"Save from TV"_s, u"Trip.mkv"_s, u"Save"_s});
        auto* dialog = window.findChild<QFileDialog*>(u"saveDialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->windowTitle(), u"Save from TV"_s);
        QVERIFY(dialog->selectedFiles().value(0).endsWith(u"/Trip.mkv"_s));

        const QString path = folder.filePath(u"Trip.mkv"_s);
        dialog->selectFile(path);
        // QFileDialog makes accept() protected, so the call goes through QDialog, where it is
        // public; virtual dispatch still runs the file dialog's own version.
        if (accept)
            static_cast<QDialog*>(dialog)->accept();
        else
            static_cast<QDialog*>(dialog)->reject();
        const std::optional<QUrl> answer = awaitTask(std::move(chosen));
        QCOMPARE(answer, accept ? std::optional(QUrl::fromLocalFile(path)) : std::nullopt);
    }

    void aDialogGoneWithItsWindowChoosesNothing() {
        auto window = std::make_unique<QWidget>();
        window->show();
        FileDialogSavePanel panel;
        panel.setWindow(window.get());
        auto chosen = panel.chooseDestination({u"Save"_s, u"a.mkv"_s, {}});
        // Destroys the dialog's window while the answer is still pending; the task must then
        // finish with nothing instead of waiting forever.
        window.reset();
        QCOMPARE(awaitTask(std::move(chosen)), std::nullopt);
    }
};

QTEST_MAIN(FileDialogSavePanelTest)
#include "test_file_dialog_save_panel.moc"
