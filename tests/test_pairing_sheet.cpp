/*
 * Drives a PairingSheet as a user would, with typed text and mouse clicks, against a model talking
 * to a FakeTV. A click starts a request that ends later in the event loop, so tests wait on a
 * condition with qWaitFor and then compare the sheet, the model and the recorded requests. Changes
 * of the model reach the labels through a posted event; after one, renderPending has to run before
 * a label is read. Signal spies are set up before the click whose outcome they count, for they
 * record from their creation on.
 */
#include "faketv/FakeTV.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"
#include "views/PairingSheet.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kVerifyPath = u"/api/mac/auth/verify"_s;
const QString kCancelPath = u"/api/mac/auth/cancel"_s;
const QString kStatusPath = u"/api/mac/auth/status"_s;

// Far beyond any load: only a check that never ends reaches it.
constexpr int kEndLimitMs = 60'000;

FakeReply grantedToken() {
    return FakeReply::json(QJsonObject{{"ok", true}})
        .withHeader("X-Yoxa-Auth-Token", "granted")
        .withHeader("X-Yoxa-Auth-Expires-In", "3600");
}

// A selected TV that demands pairing, and the sheet open over a window.
struct SheetFixture {
    SheetFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        ModelTestAccess::set(t.model->requiresControlPairing, true);
        // After a refused code the model asks for the status and gets this reply unless a test
        // replaces it.
        tv.setRoute("GET", kStatusPath, FakeReply::json(QJsonObject{{"authorized", false}}));
        window.resize(800, 600);
        window.show();
        sheet = new PairingSheet(t.model, &window);
        sheet->open();
    }

    QLineEdit* field() const { return sheet->findChild<QLineEdit*>(u"pairingCodeField"_s); }
    QPushButton* button(const QString& name) const { return sheet->findChild<QPushButton*>(name); }
    QPushButton* verifyButton() const { return button(u"verifyCodeButton"_s); }
    QPushButton* cancelButton() const { return button(u"cancelPairingButton"_s); }
    QLabel* label(const QString& name) const { return sheet->findChild<QLabel*>(name); }
    QLabel* statusLine() const { return label(u"pairingStatusLine"_s); }

    // Through the sheet's window, which turns the second press into a double click as a real
    // mouse's would be: press, release, press with a double click, release.
    void doubleClick(QWidget* widget) const {
        const QPoint centre = widget->mapTo(sheet->window(), widget->rect().center());
        QTest::mouseDClick(sheet->window()->windowHandle(), Qt::LeftButton, {}, centre);
    }
    void type(const QString& code) const { QTest::keyClicks(field(), code); }
    // The render that the model's last change asked for.
    static void renderPending() { QCoreApplication::sendPostedEvents(); }

    // Members are destroyed from the last up: the window goes first and takes the sheet with it
    // while the model still exists, and the TV goes last.
    FakeTV tv;
    TestModel t;
    QWidget window;
    PairingSheet* sheet = nullptr; // owned by the window
};

} // namespace

class PairingSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        useTemporarySettings();
        // A fixed style keeps the measured sizes from following the desktop's own.
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    }
    void init() { clearSettings(); }

    void theFieldKeepsThreeNumericCharacters_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("verifyEnabled");

        QTest::newRow("two digits") << u"12"_s << false << u"12"_s << false;
        QTest::newRow("three digits") << u"123"_s << false << u"123"_s << true;
        QTest::newRow("a fourth digit") << u"1234"_s << false << u"123"_s << true;
        QTest::newRow("letters typed") << u"1a2b3c4"_s << false << u"123"_s << true;
        // A length limit on the field would cut this to "1a2" before the letters go.
        QTest::newRow("letters pasted") << u"1a2b3c4"_s << true << u"123"_s << true;
        QTest::newRow("blanks pasted") << u" 12 "_s << true << u"12"_s << false;
        QTest::newRow("Arabic-Indic digits")
            << u"\u0661\u0662\u0663"_s << true << u"\u0661\u0662\u0663"_s << true;
        // Three characters of two UTF-16 units each.
        const QString boldDigits = QString::fromUcs4(U"\U0001D7CF\U0001D7D0\U0001D7D1");
        // The string holds six UTF-16 units. Counting units would cut after the third, in the
        // middle of the second digit, so the field has to count whole characters.
        QTest::newRow("digits beyond the BMP") << boldDigits << true << boldDigits << true;
    }
    void theFieldKeepsThreeNumericCharacters() {
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, kept);
        QFETCH(bool, verifyEnabled);
        SheetFixture f;
        QVERIFY(!f.verifyButton()->isEnabled());
        // insert() puts the text in as one change, as a paste does, while type() sends one key
        // press per character.
        if (pasted)
            f.field()->insert(input);
        else
            f.type(input);
        QCOMPARE(f.sheet->code(), kept);
        QCOMPARE(f.verifyButton()->isEnabled(), verifyEnabled);
        QVERIFY(f.cancelButton()->isEnabled());
    }

    void aDroppedCharacterLeavesTheCursorAfterWhatItFollowed() {
        SheetFixture f;
        f.type(u"12"_s);
        // The cursor goes to the front, so typing 9 makes "912": the 2 at the end falls off as the
        // fourth character, and the cursor stays behind the 9 at position 1.
        f.field()->home(false);
        f.type(u"9"_s);
        QCOMPARE(f.sheet->code(), u"912"_s);
        QCOMPARE(f.field()->cursorPosition(), 1);
        // The x is dropped without moving the cursor; the 4 then goes in at position 1, giving
        // "9412", cut to "941" with the cursor at 2.
        f.type(u"x4"_s);
        QCOMPARE(f.sheet->code(), u"941"_s);
        QCOMPARE(f.field()->cursorPosition(), 2);
    }

    void returnInTheFieldDoesNothing_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    // A QDialog can let Return press one of its buttons. Here that would send the code or end the
    // dialog, so neither a signal nor a changed status line may follow.
    void returnInTheFieldDoesNothing() {
        QFETCH(int, key);
        SheetFixture f;
        f.t.model->setStatusMessage(u"before"_s);
        QSignalSpy finished(f.sheet, &QDialog::finished);
        QSignalSpy pairingFinished(f.sheet, &PairingSheet::pairingFinished);
        f.type(u"123"_s);
        QTest::keyClick(f.field(), Qt::Key(key));
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(f.t.model->statusMessage(), u"before"_s);
        QVERIFY(f.verifyButton()->isEnabled());

        // Whatever the TV receives after a cancel, no code check came before it.
        QTest::mouseClick(f.cancelButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return pairingFinished.count() == 1; }, kEndLimitMs));
        QVERIFY(f.tv.requestsTo(kVerifyPath).isEmpty());
    }

    void anAcceptedCodeFinishesThePairingAndEmptiesTheField() {
        SheetFixture f;
        f.tv.setRoute("POST", kVerifyPath, grantedToken());
        QSignalSpy pairingFinished(f.sheet, &PairingSheet::pairingFinished);
        QSignalSpy dismissed(f.sheet, &PairingSheet::dismissedByUser);
        f.type(u"123"_s);
        QTest::mouseClick(f.verifyButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return pairingFinished.count() == 1; }, kEndLimitMs));
        QCOMPARE(f.tv.requestsTo(kVerifyPath).first().queryValue(u"code"_s), u"123"_s);
        QVERIFY(f.t.model->isControlPaired());
        QCOMPARE(f.sheet->code(), QString());
        QVERIFY(!f.verifyButton()->isEnabled());
        QCOMPARE(dismissed.count(), 0);
    }

    // Each check spends one of the TV's attempts, however the user clicks.
    void aRefusedCodeStaysForAnotherTry_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<bool>("clickWhileTheTVChecks");
        QTest::newRow("one click") << false << false;
        QTest::newRow("double click") << true << false;
        QTest::newRow("a second click while the TV checks") << false << true;
    }
    void aRefusedCodeStaysForAnotherTry() {
        QFETCH(bool, doubleClick);
        QFETCH(bool, clickWhileTheTVChecks);
        SheetFixture f;
        f.tv.setRoute("POST", kVerifyPath, FakeReply::text(u"Wrong code"_s, 403));
        // The status check that follows fails, so the TV's own text stays in the status line.
        f.tv.setRoute("GET", kStatusPath, FakeReply::empty(503));
        QSignalSpy pairingFinished(f.sheet, &PairingSheet::pairingFinished);
        f.type(u"999"_s);
        if (clickWhileTheTVChecks) {
            // Runs while the TV has the first request in hand. The button is off at that point, so
            // this click must not add a second request.
            whenRequested(f.tv, kVerifyPath, [&] {
                QVERIFY(!f.verifyButton()->isEnabled());
                QTest::mouseClick(f.verifyButton(), Qt::LeftButton);
            });
        }
        if (doubleClick)
            f.doubleClick(f.verifyButton());
        else
            QTest::mouseClick(f.verifyButton(), Qt::LeftButton);
        QVERIFY(!f.verifyButton()->isEnabled());

        // A refusal sends no pairingFinished, so the button coming back on is the sign that the
        // check is over.
        QVERIFY(QTest::qWaitFor([&] { return f.verifyButton()->isEnabled(); }, kEndLimitMs));
        f.renderPending();
        // One request in each row: the second press of a double click must find the button already
        // off.
        QCOMPARE(f.tv.requestsTo(kVerifyPath).size(), 1);
        QCOMPARE(f.statusLine()->text(), u"Wrong code"_s);
        QCOMPARE(f.sheet->code(), u"999"_s);
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(pairingFinished.count(), 0);
    }

    void cancelFinishesThePairingWhateverTheTVAnswers_data() {
        QTest::addColumn<bool>("tvListening");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("cancelled") << true << u"Pairing canceled."_s;
        QTest::newRow("TV unreachable") << false << u"Could not cancel pairing: "_s;
    }
    void cancelFinishesThePairingWhateverTheTVAnswers() {
        QFETCH(bool, tvListening);
        QFETCH(QString, statusLine);
        SheetFixture f;
        f.tv.setRoute("POST", kCancelPath, FakeReply::empty(200));
        if (!tvListening) {
            // This TV is gone at the end of the block, so the address the model has selected no
            // longer answers. Letting it listen first gives the model a real address to try.
            auto gone = std::make_unique<FakeTV>();
            QVERIFY(gone->listen());
            f.t.selectTV(*gone);
        }
        QSignalSpy pairingFinished(f.sheet, &PairingSheet::pairingFinished);
        f.type(u"12"_s);
        QTest::mouseClick(f.cancelButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return pairingFinished.count() == 1; }, kEndLimitMs));
        f.renderPending();
        QVERIFY2(f.statusLine()->text().startsWith(statusLine), qPrintable(f.statusLine()->text()));
        QCOMPARE(f.sheet->code(), QString());
        QCOMPARE(f.tv.requestsTo(kCancelPath).size(), tvListening ? 1 : 0);
    }

    void onlyTheUserDismissesTheSheet() {
        SheetFixture f;
        QSignalSpy dismissed(f.sheet, &PairingSheet::dismissedByUser);
        f.type(u"12"_s);
        // Hiding from code is not the user's doing and must stay silent; Escape further down
        // counts as a dismissal.
        f.sheet->hide();
        QCOMPARE(dismissed.count(), 0);

        f.sheet->open();
        QTest::keyClick(f.field(), Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!f.sheet->isVisible());
        // Unlike a finished pairing, a dismissal leaves the typed digits in the field.
        QCOMPARE(f.sheet->code(), u"12"_s);
    }

    void theTVsTextShowsAsTyped() {
        SheetFixture f;
        // QLabel's default format guesses from the text and would take this for markup, hiding the
        // tags and treating the img as an image to load. Plain text shows the characters as they
        // are.
        const QString markup = u"<b>Living Room</b> & <img src='file:///etc/hosts'>"_s;
        f.t.model->setStatusMessage(markup);
        f.renderPending();
        QCOMPARE(f.statusLine()->textFormat(), Qt::PlainText);
        QCOMPARE(f.statusLine()->text(), markup);
    }

    void theValidityLineFollowsTheCodesLifetime() {
        SheetFixture f;
        QLabel* validity = f.label(u"pairingValidityLine"_s);
        QVERIFY(validity->isHidden());
        ModelTestAccess::set(f.t.model->pairingCodeValidUntil,
                             std::optional(QDateTime::fromMSecsSinceEpoch(*f.t.nowMs + 300'000)));
        f.renderPending();
        QVERIFY(!validity->isHidden());
        QCOMPARE(validity->text(),
                 u"This code is valid until "_s + *f.t.model->pairingCodeValidUntilText() + u"."_s);
        // A null time hides the line again, so no outdated validity stays on show.
        ModelTestAccess::set(f.t.model->pairingCodeValidUntil, std::optional<QDateTime>());
        f.renderPending();
        QVERIFY(validity->isHidden());
    }

    void screenshot() {
        SheetFixture f;
        ModelTestAccess::set(f.t.model->pairingCodeValidUntil,
                             std::optional(QDateTime::fromMSecsSinceEpoch(*f.t.nowMs + 300'000)));
        f.t.model->setStatusMessage(u"Pairing required. Enter the 3-digit code shown on TV."_s);
        f.type(u"123"_s);
        f.renderPending();
        // Takes the larger of minimum and hint in each direction: a minimum of 460 by 260 and a
        // hint of 430 by 300 would give 460 by 300.
        f.sheet->resize(f.sheet->minimumSize().expandedTo(f.sheet->sizeHint()));
        QVERIFY(f.sheet->width() >= 460 && f.sheet->height() >= 260);
        QCOMPARE(f.field()->width(), 200);
        QCOMPARE(f.field()->x(), 20);

        const QImage image = f.sheet->grab().toImage();
        QVERIFY(saveScreenshot(image, u"pairing_sheet"_s));

        // The lock is drawn in the pairing brown.
        QLabel* lock = f.label(u"pairingLockSymbol"_s);
        const QRect lockArea(lock->mapTo(f.sheet, QPoint()), lock->size());
        // right() names the last column inside the area, hence the extra 1. At a width of 460 the
        // lock must reach column 438, which leaves at most 21 columns, 439 to 459, beside it.
        QVERIFY(lockArea.right() >= f.sheet->width() - 21 - 1);
        bool brownFound = false;
        for (int y = lockArea.top(); y <= lockArea.bottom() && !brownFound; ++y) {
            for (int x = lockArea.left(); x <= lockArea.right() && !brownFound; ++x) {
                // The image is read at widget coordinates, which fits while one widget pixel is
                // one image pixel.
                const QColor pixel = image.pixelColor(x, y);
                // Strong red with little green and blue: (150, 60, 20) passes, a grey of (130,
                // 130, 130) fails on green. One such pixel is enough and ends both loops.
                brownFound = pixel.red() > 120 && pixel.green() < 70 && pixel.blue() < 30;
            }
        }
        QVERIFY(brownFound);
    }
};

QTEST_MAIN(PairingSheetTest)
#include "test_pairing_sheet.moc"
