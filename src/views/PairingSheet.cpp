/*
 * Runs the pairing dialog around one text field whose every change is filtered and then decides
 * whether the verify button is enabled. Model changes arrive through render, which only updates
 * the two text lines. Verifying and cancelling are coroutines that wait for the model and may
 * resume after the sheet is gone, so they hold the model by shared pointer and check the sheet
 * before touching it. Both end by clearing the code and then emitting pairingFinished.
 */
#include "views/PairingSheet.h"

#include "views/CoalescedRefresh.h"
#include "views/Icons.h"
#include "views/PairingCode.h"
#include "views/PlainText.h"
#include "views/TextStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Must equal the length that sanitizedPairingCode keeps: if the filter kept fewer characters, the
// verify button could never be enabled.
constexpr qsizetype kCodeLength = 3;

QLabel* makeTextLabel(const QString& text, TextStyle style,
                      std::optional<QFont::Weight> weight = std::nullopt) {
    QLabel* label = makePlainTextLabel(text);
    applyTextStyle(label, style, weight);
    return label;
}

QLabel* makeSecondaryLabel(const QString& text, TextStyle style) {
    QLabel* label = makeTextLabel(text, style);
    setSecondaryStyle(label);
    return label;
}

QLabel* makeLockSymbol() {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("pairingLockSymbol"));
    // The lock gets the pixel height of the title's font, so the two match in size at the screen's
    // resolution.
    const int side = QFontInfo(styledFont(TextStyle::Title2)).pixelSize();
    label->setPixmap(
        icons::tinted(icons::symbol(icons::Symbol::LockShieldFill), icons::pairingBrown())
            .pixmap(side, side));
    return label;
}

QLayout* makeHeader() {
    auto* title = new QVBoxLayout;
    title->setSpacing(6);
    title->addWidget(
        makeTextLabel(QStringLiteral("Pair Yoxa Vodadereda"), TextStyle::Title2, QFont::DemiBold));
    title->addWidget(makeSecondaryLabel(
        QStringLiteral("Enter the 3-digit code shown on TV to continue controlling this device."),
        TextStyle::Subheadline));

    auto* header = new QHBoxLayout;
    header->addLayout(title);
    header->addStretch();
    header->addWidget(makeLockSymbol(), 0, Qt::AlignTop);
    return header;
}

QLineEdit* makeCodeField() {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("pairingCodeField"));
    field->setPlaceholderText(QStringLiteral("3-digit code"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(28);
    font.setWeight(QFont::DemiBold);
    field->setFont(font);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(200);
    // No maximum length: it counts UTF-16 units, not characters, and would cut a pasted
    // "1a2b3c4" to "1a2" before the letters are dropped. The edit handler keeps the code short.
    return field;
}

// A button that Return never presses: the dialog would otherwise press it from the code field.
QPushButton* makeButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The accent colour, which marks the action the sheet is there for.
void makeProminent(QPushButton* button) {
    // The text colour changes along with the background, since the ordinary button text might not
    // be readable on the accent colour.
    QPalette colours = button->palette();
    colours.setColor(QPalette::Button, accentColor(colours));
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::HighlightedText));
    button->setPalette(colours);
}

} // namespace

PairingSheet::PairingSheet(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("pairingSheet"));
    setWindowTitle(QStringLiteral("Pair Yoxa Vodadereda"));
    // Blocks input to the parent window while the sheet is open, not to the application's other
    // windows.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 260);

    validityLine_ = makeSecondaryLabel({}, TextStyle::Footnote);
    validityLine_->setObjectName(QStringLiteral("pairingValidityLine"));
    codeField_ = makeCodeField();
    verifyButton_ = makeButton(QStringLiteral("Verify code"), QStringLiteral("verifyCodeButton"));
    makeProminent(verifyButton_);
    auto* cancelButton =
        makeButton(QStringLiteral("Cancel pairing"), QStringLiteral("cancelPairingButton"));
    statusLine_ = makeSecondaryLabel({}, TextStyle::Footnote);
    statusLine_->setObjectName(QStringLiteral("pairingStatusLine"));
    statusLine_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(verifyButton_);
    buttons->addWidget(cancelButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(makeHeader());
    layout->addWidget(validityLine_);
    layout->addWidget(codeField_, 0, Qt::AlignLeft);
    layout->addLayout(buttons);
    layout->addWidget(statusLine_);
    layout->addStretch();

    connect(codeField_, &QLineEdit::textChanged, this, &PairingSheet::keepOnlyThePairingCode);
    connect(verifyButton_, &QPushButton::clicked, this, &PairingSheet::startVerifying);
    connect(cancelButton, &QPushButton::clicked, this, &PairingSheet::startCancelling);
    new CoalescedRefresh(model_.get(), this, [this] { render(); });
    // The field is still empty and has sent no change, so this call is what disables the button at
    // the start.
    updateVerifyButton();
    render();
}

QString PairingSheet::code() const {
    return codeField_->text();
}

// Clearing a field that holds text emits textChanged, which also disables the verify button
// through keepOnlyThePairingCode.
void PairingSheet::clearCode() {
    codeField_->clear();
}

// The base class hides the dialog first, so a receiver of dismissedByUser finds it already closed.
// The cancel button does not come this way, and a check under way is not stopped.
void PairingSheet::reject() {
    QDialog::reject();
    emit dismissedByUser();
}

void PairingSheet::render() {
    // A method of the model rather than a stored value, so it is read anew on every render.
    const std::optional<QString> validUntil = model_->pairingCodeValidUntilText();
    if (validUntil)
        setPlainText(validityLine_,
                     QStringLiteral("This code is valid until ") + *validUntil + u'.');
    // Without a validity text the line is hidden; its old words may stay in the label but are not
    // seen.
    validityLine_->setVisible(validUntil.has_value());
    setPlainText(statusLine_, model_->statusMessage());
}

void PairingSheet::keepOnlyThePairingCode() {
    const QString typed = codeField_->text();
    const QString kept = sanitizedPairingCode(typed);
    // setText emits textChanged again and so re-enters this method before returning. The nested
    // call finds nothing left to drop, which ends the recursion; the comparison is what keeps it
    // from going on for ever.
    if (kept != typed) {
        // The cursor stays after the characters it followed that are kept.
        const int cursor =
            int(sanitizedPairingCode(typed.left(codeField_->cursorPosition())).size());
        codeField_->setText(kept);
        codeField_->setCursorPosition(cursor);
    }
    updateVerifyButton();
}

void PairingSheet::updateVerifyButton() {
    // Counts code points as the filter does; a digit outside the basic plane takes two UTF-16
    // units and would make a plain size too large.
    const bool isWholeCode = code().toUcs4().size() == kCodeLength;
    verifyButton_->setEnabled(isWholeCode && !isVerifying_);
}

void PairingSheet::startVerifying() {
    // Set before the coroutine starts, because it runs at once up to its first suspension and may
    // even finish within the call; setting the flag afterwards could leave the button disabled.
    isVerifying_ = true;
    updateVerifyButton();
    verify(this, model_, code());
}

void PairingSheet::startCancelling() {
    cancel(this, model_);
}

// Static, with every argument taken by value, so that the coroutine's frame owns what it needs and
// never depends on a live this. The QPointer becomes null if the sheet is deleted during the wait.
QCoro::Task<> PairingSheet::verify(QPointer<PairingSheet> sheet,
                                   std::shared_ptr<DwexMacModel> model, QString code) {
    co_await model->verifyPairingCode(code);
    if (!sheet)
        co_return;
    // The flag is lowered whatever the outcome, so after a failed check the code is still in the
    // field and the button can be pressed again.
    sheet->isVerifying_ = false;
    sheet->updateVerifyButton();
    // The model's pairing state decides whether the check succeeded; the call itself hands back no
    // result here.
    if (!model->isControlPaired())
        co_return;
    // Cleared before the signal, after which the sheet is not touched again, so a receiver is free
    // to close it.
    sheet->clearCode();
    emit sheet->pairingFinished();
}

// Follows the same lifetime rules as verify, but looks at no outcome: once the model's call
// returns, the pairing counts as finished.
QCoro::Task<> PairingSheet::cancel(QPointer<PairingSheet> sheet,
                                   std::shared_ptr<DwexMacModel> model) {
    co_await model->cancelPairing();
    if (!sheet)
        co_return;
    sheet->clearCode();
    emit sheet->pairingFinished();
}
